#!/usr/bin/python3
"""Marrowgate's LAVA pieces: device configurations, the legacy-boot jobs, and
lava-run's results. Needs Debian's LAVA modules: run it with /usr/bin/python3.

usage:
  lava.py render <dictionary.jinja2> [--set NAME=VALUE]... [--compare DIR]
      Prints the device configuration that lava-run takes, rendered from
      the dictionary, the marrowgate-csm-pc device type, and offline-base's
      stand-in for LAVA's base templates; checked by LAVA's device schema.
      --compare DIR (LAVA's own templates, e.g. /usr/share/lava-server/
      device-types) renders it with those too and fails on any value of the
      stand-in's rendering that the server's differs from or lacks.
  lava.py jobs <out dir> [--device-type NAME] [--stick-url URL] [--lab] [--lab-check]
      Writes one job per boot of cases.yaml, <job name>.yaml, each checked
      by LAVA's job schema, and prints each one's path and the device tag
      it needs. --lab leaves out the cases whose lines only the QEMU
      board's firmware shows (qemu-only). --lab-check (with --lab) writes
      only the jobs marked lab-check: true, those make lab-check runs. With
      a stick URL each job first writes that image to the PC's stick (a
      flasher deploy); without, it boots the stick the PC has.
  lava.py health-check <out.yaml> [--device-type NAME]
      Writes the device type's health check (cases.yaml's health-check),
      checked by LAVA's job schema: a job for any PC of the type.
  lava.py check <job.yaml>...
      Checks jobs against LAVA's job schema (a job edited by hand, say).
  lava.py results <job.yaml> <lava-run log> [--lines N]
      Prints the job's cases with their results on one line; when a case
      failed or is missing, or the job did not complete, fails and names
      those cases, LAVA's errors and the console's last N lines (15).
"""

import argparse
import json
import os
import re
import sys

import jinja2
import jinja2.sandbox
import voluptuous
import yaml
from lava_common.schemas import device as device_schema
from lava_common.schemas import validate as validate_job

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE_TYPE = "marrowgate-csm-pc"

# The shell's prompts: before and after the stick's volume is selected.
BOOT_PROMPTS = ["Shell> "]
TEST_PROMPTS = ["FS0:\\\\> ", "Shell> "]
# Terminal control: the shell's cursor moves and colours around its
# prompt and its echo of a command line; never inside a command's output.
ESCAPES = r"(?:\x1b\[[0-9;]*[A-Za-z])*"
# Lines that show a boot was attempted or a medium started.
BOOT_CALL = "Call the Legacy Bios Protocol with "
MEDIUM = "Marrowgate test medium "
# The actions of these jobs that a device's configuration times (an
# http-download for a stick URL of http or https).
TIMED_ACTIONS = ["power-off", "auto-login-action", "pdu-reboot", "reset-device",
                 "download-retry", "http-download"]


def fail(message):
    sys.exit("lava.py: " + message)


# Device configurations.


def render_with(dictionary, base_dir, variables):
    # As lava-server renders a device: a sandbox, blocks trimmed, the
    # device's folder first, then the device types.
    env = jinja2.sandbox.SandboxedEnvironment(
        loader=jinja2.FileSystemLoader(
            [os.path.dirname(os.path.abspath(dictionary)),
             os.path.join(HERE, "device-types"), base_dir]),
        autoescape=False, trim_blocks=True)
    try:
        text = env.get_template(os.path.basename(dictionary)).render(**variables)
    except jinja2.UndefinedError as error:
        fail("%s does not render: %s (a value the PC needs, which its dictionary does not set)"
             % (dictionary, error))
    except jinja2.TemplateError as error:
        fail("%s does not render: %s" % (dictionary, error))
    data = yaml.safe_load(text)
    try:
        device_schema.validate(data)
    except voluptuous.Invalid as error:
        fail("%s does not render to a valid device: %s" % (dictionary, error))
    return text, data


def differences(ours, theirs, path=""):
    """Every value of ours that theirs lacks or holds otherwise."""
    if isinstance(ours, dict) and isinstance(theirs, dict):
        found = []
        for key, value in ours.items():
            if key not in theirs:
                found.append("%s/%s: missing on the server" % (path, key))
            else:
                found += differences(value, theirs[key], "%s/%s" % (path, key))
        return found
    if ours != theirs:
        return ["%s: %r here, %r on the server" % (path, ours, theirs)]
    return []


def render(args):
    variables = {}
    for item in args.set or []:
        name, _, value = item.partition("=")
        variables[name] = value
    text, ours = render_with(args.dictionary, os.path.join(HERE, "offline-base"), variables)
    if args.compare:
        _, theirs = render_with(args.dictionary, args.compare, variables)
        found = differences(ours, theirs)
        for name in TIMED_ACTIONS:
            for kind in ("actions", "connections"):
                if name in theirs["timeouts"][kind] and name not in ours["timeouts"][kind]:
                    found.append("/timeouts/%s/%s: only on the server" % (kind, name))
        if found:
            fail("offline-base renders %s otherwise than %s:\n  %s"
                 % (args.dictionary, args.compare, "\n  ".join(found)))
    sys.stdout.write(text)


# Jobs.


def literal(text):
    """The text as a regular expression; re.escape would escape spaces too."""
    return re.sub(r"([.^$*+?{}\[\]\\|()])", r"\\\1", text)


def output_pattern(command, lines, returns):
    """The command's whole output: these lines, each exact, right after the
    shell's echo of the command (its last character, then the line's end)
    and, if it returns, right before the next prompt (not taken: the step
    then waits for it)."""
    body = r"\r*\n".join(literal(line) for line in lines)
    end = r"(?=\r*\n%s%s)" % (ESCAPES, TEST_PROMPTS[0]) if returns else r"\r"
    return literal(command[-1]) + ESCAPES + r"\r*\n" + body + end


def other_lines(prefix, expected):
    """Any line that starts with prefix other than the expected ones."""
    wanted = [line for line in expected if line.startswith(prefix)]
    avoid = "".join(r"(?!%s\r)" % literal(line) for line in wanted)
    return r"\n" + avoid + literal(prefix) + r"[^\r\n]*\r"


def case_steps(case):
    lines, status = case.get("lines", []), str(case["status"])
    if "starts" in case:
        # Only how the output starts is fixed: the rest is the PC's own.
        success = literal(case["command"][-1]) + ESCAPES + r"\r*\n" + literal(case["starts"])
    else:
        success = output_pattern(case["command"], lines, status != "never")
    steps = [{
        "command": case["command"],
        "name": case["name"],
        "successes": [{"message": success}],
        # A boot attempted or a medium started where none was expected
        # ends the step at once, with the line that shows it.
        "failures": [{"message": other_lines(prefix, lines)} for prefix in (BOOT_CALL, MEDIUM)],
    }]
    if status == "never":
        # Nothing comes back: the medium's line ends the job.
        steps[0]["wait_for_prompt"] = False
    else:
        steps.append({
            "command": "echo %lasterror%",
            "name": case["name"] + "-status",
            "successes": [{"message": output_pattern("echo %lasterror%", [status], True)}],
            "failures": [{"message": r"\n(?!%s\r)0x[0-9A-F]+\r" % literal(status)}],
        })
    return steps


def make_job(job, device_type, stick_url, lab):
    cases = [case for case in job["cases"] if not (lab and case.get("qemu-only"))]
    for case in cases[:-1]:
        if str(case["status"]) == "never":
            fail("%s: %s never comes back, so it must be the last case" % (job["name"], case["name"]))
    script = [{"command": "fs0:"}]
    for case in cases:
        script += case_steps(case)
    actions = []
    if stick_url:
        actions.append({"deploy": {"to": "flasher", "timeout": {"minutes": 5},
                                   "images": {"stick": {"url": stick_url}}}})
    actions.append({"boot": {"method": "minimal", "prompts": BOOT_PROMPTS,
                             "timeout": {"minutes": 3}}})
    actions.append({"test": {"timeout": {"minutes": 3}, "interactive": [
        {"name": job["name"], "prompts": TEST_PROMPTS, "script": script}]}})
    return {
        "job_name": "marrowgate %s: %s" % (job["name"], job["description"]),
        "device_type": device_type,
        "tags": [job["tag"]] if "tag" in job else [],
        "visibility": "public",
        "priority": "medium",
        "timeouts": {"job": {"minutes": 10}, "connection": {"minutes": 1}},
        "actions": actions,
    }


def load_jobs(part="jobs"):
    with open(os.path.join(HERE, "cases.yaml")) as f:
        return yaml.safe_load(f)[part]


def health_check(args):
    """The device type's health check: a job without tags or a stick, so
    that any PC of the type can run it."""
    job = load_jobs("health-check")
    data = make_job(job, args.device_type, "", True)
    checked(data, job["name"])
    with open(args.out, "w") as f:
        f.write("# Made by tests/lava/lava.py from tests/lava/cases.yaml.\n")
        yaml.safe_dump(data, f, sort_keys=False, width=1000)


def jobs(args):
    os.makedirs(args.out_dir, exist_ok=True)
    for job in load_jobs():
        if args.lab_check and not job.get("lab-check"):
            continue
        data = make_job(job, args.device_type, args.stick_url, args.lab)
        checked(data, job["name"])
        path = os.path.join(args.out_dir, job["name"] + ".yaml")
        with open(path, "w") as f:
            f.write("# Made by tests/lava/lava.py from tests/lava/cases.yaml.\n")
            yaml.safe_dump(data, f, sort_keys=False, width=1000)
        print(path, job["tag"])


def checked(data, name):
    try:
        validate_job(data)
    except voluptuous.Invalid as error:
        fail("job %s is not valid for LAVA: %s" % (name, error))


def check(args):
    for path in args.jobs:
        with open(path) as f:
            checked(yaml.safe_load(f), path)


# Results.


def console_text(message):
    """A console line of lava-run's log, without its terminal control (the
    log keeps the sequences but drops their escape character) and with its
    quotes unescaped."""
    text = re.sub(r"\x1b?\[[0-9;=?]*[A-Za-z]", "", message)
    return text.replace('\\"', '"').rstrip()


def results(args):
    with open(args.job) as f:
        job = yaml.safe_load(f)
    test = next(a["test"] for a in job["actions"] if "test" in a)
    expected = [step["name"] for s in test["interactive"] for step in s["script"] if "name" in step]
    got, errors, console = {}, [], []
    job_result = None
    with open(args.log) as f:
        for line in f:
            try:
                entry = json.loads(line)
            except ValueError:
                # A few lines are YAML flow that JSON refuses (a "!" tag).
                try:
                    entry = yaml.safe_load(line)
                except yaml.YAMLError:
                    continue
            if not isinstance(entry, dict):
                continue
            level, msg = entry.get("lvl"), entry.get("msg")
            if level == "target" and isinstance(msg, str):
                console.append(console_text(msg))
            elif level == "error":
                errors.append(str(msg))
            elif level == "results":
                if msg.get("definition") == "lava" and msg.get("case") == "job":
                    job_result = msg.get("result")
                elif msg.get("definition") != "lava":
                    got[msg["case"]] = msg["result"]
    name = os.path.splitext(os.path.basename(args.job))[0]
    failed = [case for case in expected if got.get(case) != "pass"]
    if job_result == "pass" and not failed:
        print("%s: pass, %s" % (name, ", ".join("%s %s" % (c, got[c]) for c in expected)))
        return 0
    print("%s: %s" % (name, "FAIL" if job_result else "INCOMPLETE (no job result)"))
    for case in failed:
        if case in got:
            print("  case %s: %s" % (case, got[case]))
    not_run = [case for case in failed if case not in got]
    if not_run:
        print("  not run: %s" % ", ".join(not_run))
    for error in errors:
        print("  lava: %s" % error)
    print("  the board's console ended with:")
    for line in [line for line in console if line][-args.lines:]:
        print("    | " + line)
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("render")
    p.add_argument("dictionary")
    p.add_argument("--set", action="append")
    p.add_argument("--compare")
    p = sub.add_parser("jobs")
    p.add_argument("out_dir")
    p.add_argument("--device-type", default=DEVICE_TYPE)
    p.add_argument("--stick-url", default="")
    p.add_argument("--lab", action="store_true")
    p.add_argument("--lab-check", action="store_true")
    p = sub.add_parser("health-check")
    p.add_argument("out")
    p.add_argument("--device-type", default=DEVICE_TYPE)
    p = sub.add_parser("check")
    p.add_argument("jobs", nargs="+")
    p = sub.add_parser("results")
    p.add_argument("job")
    p.add_argument("log")
    p.add_argument("--lines", type=int, default=15)
    args = parser.parse_args()
    return {"render": render, "jobs": jobs, "check": check, "results": results,
            "health-check": health_check}[args.what](args) or 0


if __name__ == "__main__":
    sys.exit(main())
