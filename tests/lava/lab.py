#!/usr/bin/python3
"""What a LAVA server says about lab-check's jobs, devices and workers, read
through its XML-RPC API as data. The server's address, user and token come
from a lavacli identity file (`lab:` with uri, username, token), so that the
token is on no command line.

usage: lab.py <identity file> <command> [arguments]
  submit <job.yaml> [TAG]...  submits the job with these tags added; prints its id
  submit-all <tag>... -- <job.yaml>...
                              submits each job once with each tag added; one
                              line a job: id tag file
  show <id>...                one line a job: id state health device worker
  unfinished <id>...          the ids of those not Finished yet
  unfinished <id>... -- <device>...
                              the same, and exits with 3, naming it and its
                              latest health check, once one of the devices
                              is Bad
  running <worker> <id>...    the ids of those running on the worker's devices,
                              while it runs no other job (a health check, say)
  cancel <id>...              cancels those of the latest jobs not Finished
                              or being canceled; prints their ids
  leftovers <device type>     the ids of the jobs for that device type not
                              Finished, health checks included
  device <name>...            one line a device: its health, state and worker
  worker <name>               its state and health
  devices <worker>            the names of its devices not retired
  tags <device>               its tags, one a line
  health-checks <after id> <device>...
                              the health checks on these devices since that
                              job: id device state health
  why <id>                    LAVA's error type and failure comment for the job
  setup <device type> <template> <worker>=<token file>... -- <device>=<worker>,<dictionary>,<tag>...
                              makes the server hold this lab, in one go: the
                              device type and its template; each worker,
                              Active, two jobs at a time, its token written to
                              the file; each device on its worker, health
                              Unknown (its health check runs first), with its
                              dictionary and exactly these tags; the workers'
                              other devices, and those of the lab's older
                              single worker, retired
  last-id                     the highest job id so far (0: none)
  report <id> <job.yaml>      the job's board and health, then each case of the
                              job's own with the server's result, LAVA's failed
                              steps, and for a job that did not pass, LAVA's
                              failure comment and the console's last lines;
                              fails unless it is Complete with every case passed
  report <id>=<job.yaml>...   each job's report; fails unless every one passed
"""

import os
import sys
import xmlrpc.client
from urllib.parse import urlsplit, urlunsplit

import yaml


# How the health check's description (cases.yaml's health-check) starts.
HEALTH_CHECK = "marrowgate health-check"


def is_health_check(job):
    return job["description"].startswith(HEALTH_CHECK)


def latest_jobs(rpc):
    """The latest jobs, newest first, in one request: lab-check asks every few seconds."""
    return rpc.scheduler.jobs.list(None, None, 0, 200, 0, True)


def server(identity_file):
    with open(identity_file) as f:
        identity = yaml.safe_load(f)["lab"]
    parts = urlsplit(identity["uri"])
    netloc = "%s:%s@%s" % (identity["username"], identity["token"], parts.netloc)
    return xmlrpc.client.ServerProxy(urlunsplit(parts._replace(netloc=netloc)), allow_none=True)


def submit(rpc, path, tags):
    with open(path) as f:
        job = yaml.safe_load(f)
    job["tags"] = (job.get("tags") or []) + tags
    return rpc.scheduler.jobs.submit(yaml.safe_dump(job, sort_keys=False))


def worker_of(rpc, device):
    return rpc.scheduler.devices.show(device)["worker"] if device else None


def show(rpc, ids):
    for job_id in ids:
        job = rpc.scheduler.jobs.show(job_id)
        print(job_id, job["state"], job["health"], job["device"] or "-", worker_of(rpc, job["device"]) or "-")


def expected_cases(path):
    with open(path) as f:
        job = yaml.safe_load(f)
    for action in job["actions"]:
        for test in action.get("test", {}).get("interactive", []):
            for step in test["script"]:
                if "name" in step:
                    yield test["name"], step["name"]


def console_tail(rpc, job_id, count=15):
    _, text = rpc.scheduler.jobs.logs(job_id, 0)
    lines = [entry["msg"] for entry in yaml.safe_load(str(text)) or []
             if entry.get("lvl") == "target" and isinstance(entry.get("msg"), str)]
    return lines[-count:]


def report(rpc, job_id, path):
    job = rpc.scheduler.jobs.show(job_id)
    when = "%s to %s" % (str(job["start_time"])[9:17], str(job["end_time"])[9:17])
    name = os.path.splitext(os.path.basename(path))[0]
    print("job %s, %s [%s], on %s (worker %s), %s: %s"
          % (job_id, name, ", ".join(job.get("tags") or []), job["device"], worker_of(rpc, job["device"]),
             when, job["health"]))
    results = yaml.safe_load(rpc.results.get_testjob_results_yaml(job_id)) or []
    # The suite is the test's name after its index: 0_<test>.
    got = {(r["suite"].partition("_")[2], r["name"]): r["result"] for r in results if r["suite"] != "lava"}
    bad = job["health"] != "Complete"
    for suite, name in expected_cases(path):
        result = got.get((suite, name), "missing")
        print("    %-50s %s" % (name, result))
        bad = bad or result != "pass"
    for r in results:
        if r["suite"] == "lava" and r["result"] == "fail":
            print("    %-50s fail" % ("lava." + r["name"]))
    if bad:
        if job["failure_comment"]:
            print("    LAVA says: %s" % job["failure_comment"])
        print("    the console's last lines:")
        for line in console_tail(rpc, job_id):
            print("    | " + line)
    return 1 if bad else 0


def fault_code(call, *args):
    try:
        call(*args)
        return 0
    except xmlrpc.client.Fault as fault:
        return fault.faultCode


def setup(rpc, device_type, template, args):
    split = args.index("--")
    workers = dict(arg.split("=", 1) for arg in args[:split])
    devices = {}
    for arg in args[split + 1:]:
        name, _, rest = arg.partition("=")
        worker, dictionary, *tags = rest.split(",")
        devices[name] = (worker, dictionary, tags)
    if fault_code(rpc.scheduler.device_types.show, device_type) == 404:
        rpc.scheduler.device_types.add(device_type, None, True, False, 24, "hours")
    with open(template) as f:
        rpc.scheduler.device_types.set_template(device_type, f.read())
    for worker, token_file in workers.items():
        if fault_code(rpc.scheduler.workers.show, worker) == 404:
            rpc.scheduler.workers.add(worker)
        rpc.scheduler.workers.update(worker, None, "ACTIVE", 2)
        with open(token_file, "w") as f:
            f.write(rpc.scheduler.workers.show(worker)["token"])
    known_tags = {tag["name"] for tag in rpc.scheduler.tags.list()}
    for name, (worker, dictionary, tags) in devices.items():
        if fault_code(rpc.scheduler.devices.show, name) == 404:
            rpc.scheduler.devices.add(name, device_type, worker, None, None, True, "UNKNOWN")
        else:
            rpc.scheduler.devices.update(name, worker, None, None, True, "UNKNOWN")
        with open(dictionary) as f:
            rpc.scheduler.devices.set_dictionary(name, f.read())
        have = set(rpc.scheduler.devices.tags.list(name))
        for tag in have - set(tags):
            rpc.scheduler.devices.tags.delete(name, tag)
        for tag in set(tags) - have:
            if tag not in known_tags:
                rpc.scheduler.tags.add(tag)
                known_tags.add(tag)
            rpc.scheduler.devices.tags.add(name, tag)
    for worker in list(workers) + ["marrowgate-lab-worker"]:
        if fault_code(rpc.scheduler.workers.show, worker) == 404:
            continue
        for name in rpc.scheduler.workers.show(worker)["devices"]:
            if name not in devices and rpc.scheduler.devices.show(name)["health"] != "Retired":
                print("retiring device %s, no longer a board" % name)
                rpc.scheduler.devices.update(name, None, None, None, True, "RETIRED")


def main():
    identity_file, command, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    rpc = server(identity_file)
    if command == "submit":
        print(submit(rpc, args[0], args[1:]))
    elif command == "submit-all":
        split = args.index("--")
        for path in args[split + 1:]:
            for tag in args[:split]:
                print(submit(rpc, path, [tag]), tag, path)
    elif command == "show":
        show(rpc, args)
    elif command == "unfinished":
        split = args.index("--") if "--" in args else len(args)
        latest = latest_jobs(rpc)
        states = {str(job["id"]): job["state"] for job in latest}
        for job_id in args[:split]:
            if (states.get(job_id) or rpc.scheduler.jobs.show(job_id)["state"]) != "Finished":
                print(job_id)
        for name in args[split + 1:]:
            if rpc.scheduler.devices.show(name)["health"] == "Bad":
                checks = [job for job in latest if job["actual_device"] == name and is_health_check(job)]
                check = ("its health check, job %s, ended %s" % (checks[0]["id"], checks[0]["health"])
                         if checks else "no health check of it among the latest jobs")
                print("%s went Bad: %s" % (name, check), file=sys.stderr)
                return 3
    elif command == "cancel":
        states = {str(job["id"]): job["state"] for job in latest_jobs(rpc)}
        for job_id in args:
            if states.get(job_id, "Finished") not in ("Finished", "Canceling"):
                rpc.scheduler.jobs.cancel(job_id)
                print(job_id)
    elif command == "running":
        mine = [str(job["id"]) for job in rpc.scheduler.jobs.list("RUNNING", None, 0, 100, 0, True)
                if worker_of(rpc, job["actual_device"]) == args[0]]
        if mine and set(mine) <= set(args[1:]):
            print(*mine, sep="\n")
    elif command == "leftovers":
        for state in ("Submitted", "Scheduling", "Scheduled", "Running", "Canceling"):
            for job in rpc.scheduler.jobs.list(state, None, 0, 100):
                if job["device_type"] == args[0]:
                    print(job["id"])
    elif command == "device":
        for name in args:
            device = rpc.scheduler.devices.show(name)
            print(device["health"], device["state"], device["worker"])
    elif command == "worker":
        worker = rpc.scheduler.workers.show(args[0])
        print(worker["state"], worker["health"])
    elif command == "devices":
        for name in rpc.scheduler.workers.show(args[0])["devices"]:
            if rpc.scheduler.devices.show(name)["health"] != "Retired":
                print(name)
    elif command == "tags":
        for tag in rpc.scheduler.devices.tags.list(args[0]):
            print(tag)
    elif command == "setup":
        os.umask(0o077)
        setup(rpc, args[0], args[1], args[2:])
    elif command == "last-id":
        jobs = rpc.scheduler.jobs.list(None, None, 0, 1)
        print(jobs[0]["id"] if jobs else 0)
    elif command == "health-checks":
        for job in reversed(rpc.scheduler.jobs.list(None, None, 0, 100, 0, True)):
            if int(job["id"]) <= int(args[0]):
                continue
            if job["actual_device"] in args[1:] and is_health_check(job):
                print(job["id"], job["actual_device"], job["state"], job["health"])
    elif command == "why":
        job = rpc.scheduler.jobs.show(args[0])
        listed = [j for j in rpc.scheduler.jobs.list(None, None, 0, 100, 0, True) if str(j["id"]) == args[0]]
        print("error type: %s; failure comment: %s"
              % (listed[0]["error_type"] if listed else None, (job["failure_comment"] or "none").strip()))
    elif command == "report":
        if "=" not in args[0]:
            return report(rpc, args[0], args[1])
        failed = 0
        for pair in args:
            job_id, _, path = pair.partition("=")
            failed += report(rpc, job_id, path)
        return 1 if failed else 0
    else:
        sys.exit("lab.py: unknown command %s" % command)
    return 0


if __name__ == "__main__":
    sys.exit(main())
