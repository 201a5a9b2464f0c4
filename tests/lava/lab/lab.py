#!/usr/bin/python3
"""make lab-check's scenario, waits and verdict, against a LAVA server
through its XML-RPC API (one connection), from the lab's topology
(topology.yaml): the workers, the boards and their wirings, the boards with
a fault. lab-check.sh installs and starts the server's daemons, pdudaemon,
the boards and the workers; this registers the lab, submits the jobs, makes
the faults, stops a worker mid-job and judges what the server reports. The
server's address, user and token come from a lavacli identity file (`lab:`
with uri, username, token), so that the token is on no command line.

usage:
  lab.py boards <topology>
      one line a board for lab-check.sh to bring up: name console media
  lab.py setup <topology> --identity F --work DIR --run DIR --pdu-port N --scripts DIR
      ends the jobs an earlier run left unfinished; writes each board's
      dictionary; makes the server hold the lab: the device type and its
      template, the workers (Active, job_limit jobs each, tokens written to
      <run>/<worker>.token), the boards (each added as docs/lava.md adds a
      PC: in Maintenance, its dictionary and tags, then health Unknown, so
      that its health check runs first), and retires the devices of an
      earlier lab that are no boards now; sets up the faults; writes
      <run>/first-job, the last job before the lab's
  lab.py run <topology> --identity F --work DIR --run DIR --control CMD --jobs DIR
             [--timeout S] [--kill DAEMON]
      the scenario and the verdict; CMD is lab-check.sh's control command
      (CMD worker-stop|worker-start <worker>, CMD kill <daemon>); fails
      unless every job but the stopped worker's is Complete with every case
      passed, the jobs ran on both workers, every board without a fault is
      Good, and every fault ended its health check Incomplete in time,
      saying what failed, and its board is Bad
"""

import argparse
import datetime
import glob
import json
import os
import re
import shlex
import socket
import subprocess
import sys
import threading
import time
import xmlrpc.client
from urllib.parse import urlsplit, urlunsplit

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
LAVA = os.path.dirname(HERE)
# How the health check's description (cases.yaml's health-check) starts.
HEALTH_CHECK = "marrowgate health-check"
# The console wiring a board's qemu-board.sh console is, by its wiring.
QEMU_CONSOLE = {"ser2net-pdu": "ser2net", "ipmi": "bmc"}
POLL = 2


def say(message):
    print("lab-check: " + message, flush=True)


class Failed(Exception):
    pass


def load_topology(path):
    with open(path) as f:
        return yaml.safe_load(f)


def server(identity_file):
    with open(identity_file) as f:
        identity = yaml.safe_load(f)["lab"]
    parts = urlsplit(identity["uri"])
    netloc = "%s:%s@%s" % (identity["username"], identity["token"], parts.netloc)
    return xmlrpc.client.ServerProxy(urlunsplit(parts._replace(netloc=netloc)), allow_none=True)


def fault_code(call, *args):
    try:
        call(*args)
        return 0
    except xmlrpc.client.Fault as fault:
        return fault.faultCode


def board_conf(work, name):
    """A board's board.conf (qemu-board.sh's: shell-quoted name=value lines)."""
    values = {}
    with open(os.path.join(work, "boards", name, "board.conf")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = " ".join(shlex.split(value))
    return values


def jinja_value(value):
    return str(value) if isinstance(value, int) else json.dumps(str(value))


def dictionary(device_type, values):
    """A device dictionary as LAVA labs write them: the device type's
    {% extends %} line, then one {% set %} line a value."""
    lines = ["{%% extends '%s.jinja2' %%}" % device_type]
    lines += ["{%% set %s = %s %%}" % (key, jinja_value(value)) for key, value in values.items()]
    return "\n".join(lines) + "\n"


def board_values(lab, board, args):
    values = dict(lab["wiring"][board["wiring"]])
    conf = board_conf(args.work, board["name"])
    values["lab_scripts"] = args.scripts
    if values["lab_console"] == "ser2net":
        values["lab_serial_port"] = int(conf["port"])
    if values["lab_power"] == "pdu":
        values["lab_pdu_daemon_port"] = args.pdu_port
        values["lab_pdu_outlet"] = board["outlet"]
    if values["lab_console"] == "ipmi" or values["lab_power"] == "ipmi":
        values["lab_bmc_port"] = int(conf["port"])
        values["lab_bmc_password_file"] = bmc_password_file(args)
    values.update(board.get("set") or {})
    return values


def bmc_password_file(args):
    return os.path.join(args.run, "bmc.password")


def ipmitool(args, name, *command):
    conf = board_conf(args.work, name)
    return subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", conf["port"], "-C", "3",
                           "-U", "lava", "-f", bmc_password_file(args)] + list(command),
                          capture_output=True, text=True, timeout=60)


def tags_of(board):
    return [board["media"], board["wiring"]]


# Setting the lab up.


def end_leftovers(rpc, device_type):
    """Jobs an interrupted run left unfinished, health checks included,
    would hold their boards, and a worker that still knew one would end it
    Incomplete once started, its board's health check failing the board.
    So each is ended on the server (a cancel waits for a worker that is not
    there)."""
    for state in ("Submitted", "Scheduling", "Scheduled", "Running", "Canceling"):
        for job in rpc.scheduler.jobs.list(state, None, 0, 100):
            if job["device_type"] == device_type:
                say("ending job %s, left unfinished by an earlier run" % job["id"])
                subprocess.run(["lava-server", "manage", "jobs", "fail", str(job["id"])], check=True,
                               stdout=subprocess.DEVNULL)


def setup(args):
    lab = load_topology(args.topology)
    rpc = server(args.identity)
    device_type = lab["device_type"]
    end_leftovers(rpc, device_type)
    # Health checks may be scheduled as soon as a board is registered: the
    # run's jobs are those after this one.
    last = rpc.scheduler.jobs.list(None, None, 0, 1)
    with open(os.path.join(args.run, "first-job"), "w") as f:
        f.write("%s\n" % (last[0]["id"] if last else 0))
    template = os.path.join(LAVA, "device-types", device_type + ".jinja2")
    if fault_code(rpc.scheduler.device_types.show, device_type) == 404:
        rpc.scheduler.device_types.add(device_type, None, True, False, 24, "hours")
    with open(template) as f:
        rpc.scheduler.device_types.set_template(device_type, f.read())
    os.umask(0o077)
    for worker in lab["workers"]:
        if fault_code(rpc.scheduler.workers.show, worker) == 404:
            rpc.scheduler.workers.add(worker)
        rpc.scheduler.workers.update(worker, None, "ACTIVE", lab["job_limit"])
        with open(os.path.join(args.run, worker + ".token"), "w") as f:
            f.write(rpc.scheduler.workers.show(worker)["token"])
    known_tags = {tag["name"] for tag in rpc.scheduler.tags.list()}
    outlets = os.path.join(args.work, "outlets")
    os.makedirs(outlets, exist_ok=True)
    names = set()
    for board in lab["boards"]:
        name = board["name"]
        names.add(name)
        fault = board.get("fault") or {}
        # The PDU's outlet N powers the board that <work>/outlets/N links
        # to; a dead outlet links to nothing.
        if "outlet" in board and fault.get("setup") != "dead-outlet":
            os.symlink(os.path.join(args.work, "boards", name), os.path.join(outlets, str(board["outlet"])))
        if fault.get("setup") == "sol-disable":
            done = ipmitool(args, name, "sol", "set", "enabled", "false", "1")
            if done.returncode:
                raise Failed("could not disable serial over LAN on %s's BMC: %s" % (name, done.stderr.strip()))
        path = os.path.join(args.work, "boards", name, "device.jinja2")
        with open(path, "w") as f:
            f.write(dictionary(device_type, board_values(lab, board, args)))
        # As docs/lava.md adds a PC: in Maintenance (no job reaches it) until
        # its dictionary and tags are there, then Unknown, so that its
        # health check runs before any job.
        if fault_code(rpc.scheduler.devices.show, name) == 404:
            rpc.scheduler.devices.add(name, device_type, board["worker"], None, None, True, "MAINTENANCE")
        else:
            rpc.scheduler.devices.update(name, board["worker"], None, None, True, "MAINTENANCE")
        with open(path) as f:
            rpc.scheduler.devices.set_dictionary(name, f.read())
        have = set(rpc.scheduler.devices.tags.list(name))
        for tag in have - set(tags_of(board)):
            rpc.scheduler.devices.tags.delete(name, tag)
        for tag in set(tags_of(board)) - have:
            if tag not in known_tags:
                rpc.scheduler.tags.add(tag)
                known_tags.add(tag)
            rpc.scheduler.devices.tags.add(name, tag)
        rpc.scheduler.devices.update(name, None, None, None, True, "UNKNOWN")
    # The lab's older single worker too.
    for worker in lab["workers"] + ["marrowgate-lab-worker"]:
        if fault_code(rpc.scheduler.workers.show, worker) == 404:
            continue
        for name in rpc.scheduler.workers.show(worker)["devices"]:
            if name not in names and rpc.scheduler.devices.show(name)["health"] != "Retired":
                say("retiring device %s, no longer a board" % name)
                rpc.scheduler.devices.update(name, None, None, None, True, "RETIRED")


# The scenario.


def server_time(value):
    """A time the server gives (XML-RPC's DateTime, UTC)."""
    return datetime.datetime.strptime(str(value), "%Y%m%dT%H:%M:%S").replace(tzinfo=datetime.timezone.utc)


def log_time(entry):
    return datetime.datetime.fromisoformat(entry["dt"]).replace(tzinfo=datetime.timezone.utc)


# The console lines of the connection's own, before the PC's: telnet's and
# ipmitool's.
CONNECTION_LINES = re.compile(r"Trying |Connected to |Escape character is|\[SOL Session operational|tcgetattr")


def pc_output(entry):
    """Whether a job's log entry is the PC's own output on its console."""
    msg = entry.get("msg")
    return (entry.get("lvl") == "target" and isinstance(msg, str) and msg.strip()
            and not CONNECTION_LINES.match(msg))


def job_error(rpc, job_id):
    """LAVA's error for the job (its lava.job case): type and message."""
    for result in yaml.safe_load(rpc.results.get_testjob_results_yaml(job_id)) or []:
        if result["suite"] == "lava" and result["name"] == "job":
            metadata = result.get("metadata") or {}
            return "%s: %s" % (metadata.get("error_type"), metadata.get("error_msg"))
    return "none"


class Lab:
    def __init__(self, args):
        self.args = args
        self.topology = load_topology(args.topology)
        self.rpc = server(args.identity)
        self.deadline = time.monotonic() + args.timeout
        self.started = time.monotonic()
        self.boards = self.topology["boards"]
        self.good = [b["name"] for b in self.boards if "fault" not in b]
        self.faulty = {b["name"]: b for b in self.boards if "fault" in b}
        self.files = {}
        self.labels = {}
        self.ids = []
        self.victims = []
        with open(os.path.join(args.run, "first-job")) as f:
            self.first_job = int(f.read())
        self.injected = {}
        self.logs = {}

    def elapsed(self):
        return time.monotonic() - self.started

    def control(self, *words):
        subprocess.run(shlex.split(self.args.control) + list(words), check=True)

    def latest(self, count=200):
        return self.rpc.scheduler.jobs.list(None, None, 0, count, 0, True)

    def worker_of(self, device):
        return self.rpc.scheduler.devices.show(device)["worker"] if device else None

    def log(self, job_id):
        """The job's log so far, as LAVA's entries (read on from where the
        last look ended)."""
        entries = self.logs.setdefault(job_id, [])
        _, text = self.rpc.scheduler.jobs.logs(job_id, len(entries))
        entries += yaml.load(str(text), Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader)) or []
        return entries

    def wait(self, what, done, poll=POLL):
        """Until done() is true, looking every few seconds; fails once the
        deadline is past or a board without a fault went Bad."""
        while True:
            latest = self.latest()
            result = done(latest)
            if result:
                return result
            bad = [d for d in self.good if self.device_health(d) == "Bad"]
            if bad:
                checks = [job for job in latest if job["actual_device"] == bad[0] and self.is_health_check(job)]
                check = ("its health check, job %s, ended %s" % (checks[0]["id"], checks[0]["health"])
                         if checks else "no health check of it among the latest jobs")
                raise Failed("waiting for %s, stopped: %s went Bad: %s" % (what, bad[0], check))
            if time.monotonic() > self.deadline:
                raise Failed("%s did not happen within %ss" % (what, self.args.timeout))
            time.sleep(poll)

    def device_health(self, name):
        return self.rpc.scheduler.devices.show(name)["health"]

    @staticmethod
    def is_health_check(job):
        return job["description"].startswith(HEALTH_CHECK)

    def submit(self, path, tag):
        with open(path) as f:
            job = yaml.safe_load(f)
        job["tags"] = (job.get("tags") or []) + [tag]
        job_id = str(self.rpc.scheduler.jobs.submit(yaml.safe_dump(job, sort_keys=False)))
        self.files[job_id] = path
        self.labels[job_id] = "%s on %s" % (os.path.splitext(os.path.basename(path))[0], tag)
        self.ids.append(job_id)
        return job_id

    def unfinished(self, ids, latest):
        states = {str(job["id"]): job["state"] for job in latest}
        return [i for i in ids if (states.get(i) or self.rpc.scheduler.jobs.show(i)["state"]) != "Finished"]

    # Faults.

    def health_check_of(self, name, latest):
        for job in latest:
            if int(job["id"]) > self.first_job and job["actual_device"] == name and self.is_health_check(job):
                return job
        return None

    def inject_faults(self, latest):
        """Makes each fault that comes mid-job once its board's health check
        runs and its console has shown output; true once every faulty
        board's health check has ended."""
        done = True
        for name, board in self.faulty.items():
            job = self.health_check_of(name, latest)
            if job is None or job["state"] != "Finished":
                done = False
            inject = board["fault"].get("inject")
            if not inject or name in self.injected or job is None or job["state"] != "Running":
                continue
            if not any(pc_output(entry) for entry in self.log(job["id"])):
                continue
            self.injected[name] = datetime.datetime.now(datetime.timezone.utc)
            say("%s: %s, in the middle of its health check (job %s)" % (name, board["fault"]["what"], job["id"]))
            if inject == "restart-console":
                subprocess.run([os.path.join(LAVA, "qemu-board.sh"), "serve",
                                os.path.join(self.args.work, "boards", name)], check=True)
            elif inject == "sol-deactivate":
                done_ = ipmitool(self.args, name, "sol", "deactivate")
                if done_.returncode:
                    raise Failed("sol deactivate on %s's BMC failed: %s" % (name, done_.stderr.strip()))
            else:
                raise Failed("%s: no fault %s" % (name, inject))
        return done

    def judge_fault(self, name, latest):
        """Whether the fault's health check ended as it must; prints why not."""
        board = self.faulty[name]
        fault = board["fault"]
        job = self.health_check_of(name, latest)
        if job is None:
            say("%s (%s): no health check ran" % (name, fault["what"]))
            return False
        shown = self.rpc.scheduler.jobs.show(job["id"])
        entries = self.log(job["id"])
        if fault.get("inject"):
            since = self.injected.get(name)
        else:
            starts = [log_time(e) for e in entries
                      if isinstance(e.get("msg"), str) and re.search(fault["since"], e["msg"])]
            since = starts[0] if starts else None
        said = [e["msg"] for e in entries if isinstance(e.get("msg"), str) and re.search(fault["says"], e["msg"])]
        # The job ends on its worker with its log's last line; the server
        # records it at the worker's next report.
        ended = log_time(entries[-1]) if entries else None
        recorded = server_time(shown["end_time"]) if shown["end_time"] else None
        took = (ended - since).total_seconds() if ended and since else None
        good = (job["health"] == "Incomplete" and took is not None and took <= self.topology["fault_limit"]
                and said and self.device_health(name) == "Bad")
        say("%s (%s): health check %s %s %s after the fault (the server's record %s); LAVA's error: %s; "
            "its log: %s"
            % (name, fault["what"], job["id"], job["health"], "%.1f s" % took if took is not None else "at no time",
               "%.0f s" % (recorded - since).total_seconds() if recorded and since else "none",
               job_error(self.rpc, job["id"]), said[0].strip() if said else "nothing matching %r" % fault["says"]))
        if not good:
            say("%s: must end Incomplete within %s s of the fault, its log saying so, and go Bad (it is %s)"
                % (name, self.topology["fault_limit"], self.device_health(name)))
        return bool(good)

    # A look at a board's console, as an admin's telnet: it reads all along.

    def look(self, name):
        port = int(board_conf(self.args.work, name)["port"])
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        sock.settimeout(None)

        def read():
            try:
                while sock.recv(4096):
                    pass
            except OSError:
                pass

        threading.Thread(target=read, daemon=True).start()
        say("looking at %s's console (a second connection to its serial server) for the whole run" % name)
        return sock

    # The run.

    def run(self):
        args = self.args
        jobs = sorted(glob.glob(os.path.join(args.jobs, "*.yaml")))
        if not jobs:
            raise Failed("no job in %s (make lava-jobs writes them)" % args.jobs)
        media = {b["media"] for b in self.boards if "fault" not in b}
        for path in jobs:
            with open(path) as f:
                wanted = set(yaml.safe_load(f).get("tags") or []) - media
            if wanted:
                # It would wait until the deadline.
                raise Failed("%s needs the wiring %s, which no board of the lab has" % (path, " ".join(wanted)))
        looks = [self.look(b["name"]) for b in self.boards if b.get("look")]
        for path in jobs:
            for tag in self.topology["console_tags"]:
                job_id = self.submit(path, tag)
                say("job %s: %s submitted" % (job_id, self.labels[job_id]))

        if args.kill:
            self.wait("a board powered on",
                      lambda _: glob.glob(os.path.join(args.work, "boards", "*", "qemu.pid")), poll=0.5)
            self.control("kill", args.kill)

        self.wait("the end of every fault's health check", self.inject_faults)
        say("every fault's health check has ended (%.0fs)" % self.elapsed())
        self.stop_a_worker()
        self.wait("the end of every job", lambda latest: not self.unfinished(self.ids, latest))
        for sock in looks:
            sock.close()
        return self.verdict()

    def running_alone(self, worker):
        """The lab's jobs running on the worker's devices, while it runs none
        but these (a health check stopped so would end Incomplete, and LAVA
        then calls its board Bad until an administrator says otherwise)."""
        mine = [str(job["id"]) for job in self.rpc.scheduler.jobs.list("RUNNING", None, 0, 100, 0, True)
                if self.worker_of(job["actual_device"]) == worker]
        if not mine or not set(mine) <= set(self.ids):
            return None
        # In the middle of each: the PC has printed, and the job is not
        # ending yet (a job that ended on the worker would be reported
        # Complete once the worker is back).
        for job_id in mine:
            entries = self.log(job_id)
            if not any(pc_output(e) for e in entries) or any(e.get("msg") == "Cleaning after the job" for e in entries):
                return None
        return mine

    def stop_a_worker(self):
        """A worker stopped in the middle of a job, as a host that goes down
        (its dispatchers die with it), and started again once the server
        calls it Offline; the job it held must end Incomplete, and is
        resubmitted."""
        worker = self.topology["stopped_worker"]
        self.victims = self.wait("a job running on %s" % worker, lambda _: self.running_alone(worker))
        stopped = time.monotonic()
        self.control("worker-stop", worker)
        say("%s stopped in the middle of job %s" % (worker, " ".join(self.victims)))
        self.wait("%s going Offline on the server" % worker,
                  lambda _: self.rpc.scheduler.workers.show(worker)["state"] == "Offline")
        states = ", ".join("%s: %s" % (i, self.rpc.scheduler.jobs.show(i)["state"]) for i in self.victims)
        say("the server calls %s Offline after %.0fs; its jobs then: %s" % (worker, time.monotonic() - stopped, states))
        back = time.monotonic()
        self.control("worker-start", worker)
        self.wait("the end of job %s" % " ".join(self.victims), lambda latest: not self.unfinished(self.victims, latest))
        say("%s back: job %s ended %.0fs later (%.0fs after the stop)"
            % (worker, " ".join(self.victims), time.monotonic() - back, time.monotonic() - stopped))
        listed = {str(job["id"]): job for job in self.latest()}
        for job_id in self.victims:
            job = self.rpc.scheduler.jobs.show(job_id)
            say("    job %s: %s, %s on %s; error type: %s; failure comment: %s"
                % (job_id, job["state"], job["health"], job["device"],
                   listed.get(job_id, {}).get("error_type"), (job["failure_comment"] or "none").strip()))
            again = self.submit(self.files[job_id], self.labels[job_id].rsplit(" ", 1)[1])
            say("job %s: %s resubmitted for job %s" % (again, self.labels[job_id], job_id))

    def verdict(self):
        failures = 0
        say("the jobs' results:")
        per_worker = {}
        for job_id in self.ids:
            if job_id in self.victims:
                continue
            failures += report(self.rpc, job_id, self.files[job_id])
            device = self.rpc.scheduler.jobs.show(job_id)["device"]
            if device in self.faulty:
                say("job %s ran on %s, which has a fault" % (job_id, device))
                failures += 1
            worker = self.worker_of(device)
            per_worker[worker] = per_worker.get(worker, 0) + 1
        for job_id in self.victims:
            job = self.rpc.scheduler.jobs.show(job_id)
            if (job["state"], job["health"]) != ("Finished", "Incomplete"):
                say("job %s, on the stopped worker, ended %s" % (job_id, job["health"]))
                failures += 1
        say("jobs per worker: %s" % "; ".join("%s %s" % item for item in sorted(per_worker.items())))
        if len(per_worker) != len(self.topology["workers"]):
            say("the jobs did not run on every worker")
            failures += 1
        say("boards, as the server sees them (health, state, worker):")
        for board in self.boards:
            device = self.rpc.scheduler.devices.show(board["name"])
            print("    %-26s %s %s %s" % (board["name"], device["health"], device["state"], device["worker"]))
            if "fault" not in board and device["health"] != "Good":
                say("%s is %s, not Good" % (board["name"], device["health"]))
                failures += 1
        say("the faults:")
        latest = self.latest()
        for name in self.faulty:
            failures += 0 if self.judge_fault(name, latest) else 1
        say("health checks:")
        for job in reversed(latest):
            if int(job["id"]) > self.first_job and self.is_health_check(job):
                print("    %s %s %s %s" % (job["id"], job["actual_device"], job["state"], job["health"]))
        if failures:
            raise Failed("%d failures (%.0fs)" % (failures, self.elapsed()))
        say("%d jobs: every lab job Complete on both wirings, every case passed; the stopped worker's job "
            "Incomplete, resubmitted and Complete; every fault's health check Incomplete within %s s, saying "
            "what failed, its board Bad (%.0fs)"
            % (len(self.ids), self.topology["fault_limit"], self.elapsed()))
        return 0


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
    """The job's board and health, then each case of the job's own with the
    server's result, LAVA's failed steps, and for a job that did not pass,
    LAVA's failure comment and the console's last lines; 1 unless it is
    Complete with every case passed."""
    job = rpc.scheduler.jobs.show(job_id)
    when = "%s to %s" % (str(job["start_time"])[9:17], str(job["end_time"])[9:17])
    name = os.path.splitext(os.path.basename(path))[0]
    print("  job %s, %s [%s], on %s, %s: %s"
          % (job_id, name, ", ".join(job.get("tags") or []), job["device"], when, job["health"]))
    results = yaml.safe_load(rpc.results.get_testjob_results_yaml(job_id)) or []
    # The suite is the test's name after its index: 0_<test>.
    got = {(r["suite"].partition("_")[2], r["name"]): r["result"] for r in results if r["suite"] != "lava"}
    bad = job["health"] != "Complete"
    for suite, case in expected_cases(path):
        result = got.get((suite, case), "missing")
        print("      %-50s %s" % (case, result))
        bad = bad or result != "pass"
    for r in results:
        if r["suite"] == "lava" and r["result"] == "fail":
            print("      %-50s fail" % ("lava." + r["name"]))
    if bad:
        if job["failure_comment"]:
            print("      LAVA says: %s" % job["failure_comment"])
        print("      the console's last lines:")
        for line in console_tail(rpc, job_id):
            print("      | " + line)
    return 1 if bad else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("boards")
    p.add_argument("topology")
    for name in ("setup", "run"):
        p = sub.add_parser(name)
        p.add_argument("topology")
        p.add_argument("--identity", required=True)
        p.add_argument("--work", required=True)
        p.add_argument("--run", required=True)
    p = sub.choices["setup"]
    p.add_argument("--pdu-port", type=int, required=True)
    p.add_argument("--scripts", required=True)
    p = sub.choices["run"]
    p.add_argument("--control", required=True)
    p.add_argument("--jobs", required=True)
    p.add_argument("--timeout", type=int, default=900)
    p.add_argument("--kill")
    args = parser.parse_args()
    try:
        if args.what == "boards":
            lab = load_topology(args.topology)
            for board in lab["boards"]:
                print(board["name"], QEMU_CONSOLE[board["wiring"]], board["media"])
            return 0
        if args.what == "setup":
            setup(args)
            return 0
        return Lab(args).run()
    except Failed as error:
        say(str(error))
        return 1


if __name__ == "__main__":
    sys.exit(main())
