"""zubtool's JSON records checked against the one schema that describes
them, doc/zubtool-records.schema.json: every script that reads records
reads them through `parse` or `parse_line` (and zubtest.programs.run checks
zubtool's --json output), so each record the suite produces is checked.

The checker covers the part of JSON Schema (Draft 2020-12) that the schema
uses: type, const, enum, required, properties, additionalProperties,
dependentRequired, pattern, minimum, maximum, items, oneOf and local $ref;
any other keyword in the schema is refused, so that none is ignored."""
import json
import os
import re

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc",
                           "zubtool-records.schema.json")

with open(SCHEMA_PATH, encoding="utf-8") as _f:
    SCHEMA = json.load(_f)

# Keywords that only describe.
_NOTES = {"$schema", "$id", "$defs", "title", "description"}
_CHECKED = {"type", "const", "enum", "required", "properties", "additionalProperties", "dependentRequired",
            "pattern", "minimum", "maximum", "items", "oneOf", "$ref"}


class RecordError(AssertionError):
    """A record that the schema does not allow."""


def _is_type(value, name):
    if name == "null":
        return value is None
    if name == "boolean":
        return isinstance(value, bool)
    if name == "integer":
        return isinstance(value, int) and not isinstance(value, bool)
    if name == "number":
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if name == "string":
        return isinstance(value, str)
    if name == "array":
        return isinstance(value, list)
    if name == "object":
        return isinstance(value, dict)
    raise ValueError(f"the schema names an unknown type {name!r}")


def _resolve(ref):
    if not ref.startswith("#/"):
        raise ValueError(f"only local references are checked, not {ref!r}")
    node = SCHEMA
    for part in ref[2:].split("/"):
        node = node[part]
    return node


def errors(value, schema=None, where="(record)"):
    """What is wrong with `value` under `schema` (the whole schema by
    default), as texts naming the place."""
    schema = SCHEMA if schema is None else schema
    unknown = set(schema) - _NOTES - _CHECKED
    if unknown:
        raise ValueError(f"the schema uses keywords this checker does not know: {sorted(unknown)}")
    found = []
    if "$ref" in schema:
        found += errors(value, _resolve(schema["$ref"]), where)
    if "type" in schema:
        names = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        if not any(_is_type(value, n) for n in names):
            return found + [f"{where}: {value!r} is not of type {schema['type']}"]
    if "const" in schema and (value != schema["const"] or type(value) is not type(schema["const"])):
        found.append(f"{where}: {value!r} is not {schema['const']!r}")
    if "enum" in schema and value not in schema["enum"]:
        found.append(f"{where}: {value!r} is not one of {schema['enum']}")
    if isinstance(value, str) and "pattern" in schema and not re.search(schema["pattern"], value):
        found.append(f"{where}: {value!r} does not match {schema['pattern']!r}")
    if _is_type(value, "number"):
        if "minimum" in schema and value < schema["minimum"]:
            found.append(f"{where}: {value!r} is below {schema['minimum']}")
        if "maximum" in schema and value > schema["maximum"]:
            found.append(f"{where}: {value!r} is above {schema['maximum']}")
    if isinstance(value, list) and "items" in schema:
        for i, item in enumerate(value):
            found += errors(item, schema["items"], f"{where}/{i}")
    if isinstance(value, dict):
        for key in schema.get("required", ()):
            if key not in value:
                found.append(f"{where}: {key!r} is missing")
        properties = schema.get("properties", {})
        for key, item in value.items():
            if key in properties:
                found += errors(item, properties[key], f"{where}/{key}")
            elif schema.get("additionalProperties", True) is False:
                found.append(f"{where}: {key!r} is not a field of this record")
        for key, needs in schema.get("dependentRequired", {}).items():
            if key in value:
                found += [f"{where}: {key!r} needs {n!r}" for n in needs if n not in value]
    if "oneOf" in schema:
        results = [errors(value, branch, where) for branch in schema["oneOf"]]
        matched = [r for r in results if not r]
        if len(matched) != 1:
            # The branch of the record's own type says best what is wrong.
            kind = value.get("type") if isinstance(value, dict) else None
            own = [r for b, r in zip(schema["oneOf"], results) if b.get("$ref") == f"#/$defs/{kind}"]
            found += own[0] if own and own[0] else [f"{where}: matches {len(matched)} of the record kinds, not 1"]
    return found


def check(record):
    """Raises RecordError, naming the record and what is wrong, unless
    `record` is one the schema allows; returns it."""
    found = errors(record)
    if found:
        raise RecordError(f"record not allowed by the schema: {record!r}: " + "; ".join(found))
    return record


def parse_line(line):
    """One JSON line (bytes or text), checked."""
    return check(json.loads(line))


def parse(text):
    """The records of JSON Lines output (bytes or text), each one checked."""
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    return [parse_line(line) for line in text.splitlines() if line.strip()]
