#!/usr/bin/python3
"""Renders Home Assistant MQTT templates the way Home Assistant does, but strictly.

Reads a JSON list of {"template": ..., "payload": ...} from standard input and writes a JSON
list of {"value": ...} or {"error": ...} in the same order. Each template sees the payload as
`value` and, parsed, as `value_json`, in Jinja's sandbox. Unlike Home Assistant, a field the
payload does not have is an error (StrictUndefined), not an empty text, and so is a time that
is not ISO 8601 with its offset from UTC. A filter of Home Assistant's that has no stand-in here
fails the template, so a new one is noticed.
"""

import datetime
import json
import sys

import jinja2
import jinja2.sandbox


def as_datetime(value):
    if not isinstance(value, str):
        raise ValueError(f"as_datetime got {value!r}, not a text")
    moment = datetime.datetime.fromisoformat(value)
    if moment.tzinfo is None:
        raise ValueError(f"{value!r} has no offset from UTC")
    return moment


def as_local(moment):
    if not isinstance(moment, datetime.datetime):
        raise ValueError(f"as_local got {moment!r}, not a moment")
    return moment.astimezone()


def to_json(value):
    # Home Assistant's tojson is plain JSON (Jinja's own escapes <, > and & for HTML).
    return json.dumps(value)


def main():
    env = jinja2.sandbox.ImmutableSandboxedEnvironment(undefined=jinja2.StrictUndefined)
    env.filters["as_datetime"] = as_datetime
    env.filters["as_local"] = as_local
    env.filters["tojson"] = to_json
    results = []
    for case in json.load(sys.stdin):
        payload = case["payload"]
        try:
            template = env.from_string(case["template"])
            value = template.render(value=payload, value_json=json.loads(payload))
            results.append({"value": value.strip()})
        except Exception as e:  # every failure is the test's finding, reported per template
            results.append({"error": f"{type(e).__name__}: {e}"})
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
