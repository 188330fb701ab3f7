"""The module's reference: a guide in the module's docstring, a docstring on
every public name (classes, functions, methods, properties, fields), the
names the docstrings cannot carry (constants) named in the guide, the type
stubs holding the same public names as the module, and pydoc's page."""
import ast
import inspect
import os
import pydoc

import pytest

import zub

STUBS = os.path.join(os.path.dirname(zub.__file__), "__init__.pyi")


def public(names):
    return sorted(n for n in names if not n.startswith("_"))


def members(cls):
    """The public names a class defines itself (slots and properties
    included), with what each stands for."""
    found = {}
    for klass in cls.__mro__:
        if klass in (object, tuple) or klass.__module__ in ("io", "_io", "abc", "builtins"):
            continue
        for name, value in vars(klass).items():
            if not name.startswith("_"):
                found.setdefault(name, value)
    return found


def documented(value):
    """Whether pydoc has text for a member: its own docstring (a slot's from
    the class's __slots__ mapping)."""
    doc = value.__doc__ if isinstance(value, property) else inspect.getdoc(value)
    return bool(doc and doc.strip())


def test_the_module_has_a_guide():
    doc = inspect.getdoc(zub)
    assert doc and len(doc.split("\n")) > 30, "the module's docstring is its guide"
    for heading in ("Reading", "Testing", "Damage", "Extracting", "Threads and processes"):
        assert f"\n{heading}\n" in doc, heading


@pytest.mark.parametrize("name", zub.__all__)
def test_every_public_name_is_documented(name):
    value = getattr(zub, name)
    if inspect.isclass(value) or callable(value):
        assert value.__doc__ and value.__doc__.strip(), f"zub.{name} has no docstring"
        assert value.__doc__ is not getattr(type(value), "__doc__", None) or inspect.isclass(value)
    else:
        # A constant carries no docstring of its own: the guide names it.
        assert name in inspect.getdoc(zub), f"zub.{name} is not named in the module's guide"


@pytest.mark.parametrize("name", [n for n in zub.__all__ if inspect.isclass(getattr(zub, n))])
def test_every_member_is_documented(name):
    cls = getattr(zub, name)
    undocumented = [m for m, v in members(cls).items() if not documented(v)]
    assert undocumented == [], f"zub.{name}: members without a docstring: {undocumented}"


def stub_names():
    """The public names of the stubs: module level, and each class's."""
    tree = ast.parse(open(STUBS, encoding="utf-8").read())
    top, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            top.add(node.name)
            names = set()
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    names.add(item.name)
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    names.add(item.target.id)
            classes[node.name] = names
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            top.add(node.target.id)
    return top, classes


def test_the_stubs_hold_the_module_names():
    top, _ = stub_names()
    assert sorted(n for n in top if not n.startswith("_") or n == "__version__") == sorted(zub.__all__)


SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "sample.zub")


def test_the_stubs_hold_each_class_members():
    """Each class of the stubs names exactly the public members an object
    of it has (instance attributes included), and the class's own."""
    _, classes = stub_names()
    with zub.ZubFile(SAMPLE) as archive:
        info = archive.infolist()[0]
        with archive.open(info) as stream:
            objects = {"ZubFile": archive, "ZubInfo": info, "ZubExtFile": stream,
                       "DamagedHeader": zub.DamagedHeader(0, "reason")}
            for name, obj in objects.items():
                cls = getattr(zub, name)
                stubbed = set(public(classes[name]))
                own = set(public(members(cls)))
                if issubclass(cls, tuple):
                    own &= set(cls._fields)
                absent = sorted(n for n in stubbed if not hasattr(obj, n))
                assert absent == [], f"{name}: in the stubs, not on the object: {absent}"
                missing = sorted(own - stubbed)
                assert missing == [], f"{name}: not in the stubs: {missing}"


def test_pydoc_reads_well():
    page = pydoc.render_doc(zub, renderer=pydoc.plaintext)
    assert "ZUB archives, read the way zipfile and tarfile read theirs." in page
    for name in ("ZubFile", "ZubInfo", "ZubExtFile", "extractall", "identify", "is_zubfile"):
        assert name in page
    # No public name's entry without text: pydoc shows a bare "name" line
    # followed by nothing only for those.
    info = pydoc.render_doc(zub.ZubInfo, renderer=pydoc.plaintext)
    for field in ("filename", "file_size", "CRC", "date_time", "attributes"):
        assert field in info
