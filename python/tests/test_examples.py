"""The two catalogue examples on the fixture folder: the same lines from the
process pool and from a local Dask cluster, an entry line for every entry
zubtool lists, and an archive line for every .zub file, readable or not."""
import os
import subprocess
import sys

import pytest
from zubtest import records as schema

from conftest import FIXTURES, zubtool_json

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "examples")


def run_example(script, tmp_path, *args):
    out = tmp_path / (script + ".jsonl")
    subprocess.run([sys.executable, os.path.join(EXAMPLES, script), FIXTURES, str(out), "--workers", "2", *args],
                   check=True, timeout=300, stderr=subprocess.DEVNULL)
    return out.read_text(encoding="utf-8")


def test_catalogue_lists_every_entry(tmp_path):
    lines = schema.parse(run_example("catalogue.py", tmp_path))
    archives = sorted(os.path.join(FIXTURES, n) for n in os.listdir(FIXTURES) if n.lower().endswith(".zub"))
    assert [a["archive"] for a in lines if a["type"] == "archive"] == archives
    for path in archives:
        entries, _ = zubtool_json(path)
        got = [(e["offset"], e["name"], e["original_size"], e["crc"]) for e in lines
               if e["type"] == "entry" and e["archive"] == path]
        assert got == [(e["offset"], e["name"], e["original_size"], e["crc"]) for e in entries], path


def test_dask_catalogue_is_the_process_pool_one(tmp_path):
    pytest.importorskip("dask.distributed")
    assert run_example("catalogue_dask.py", tmp_path) == run_example("catalogue.py", tmp_path)
