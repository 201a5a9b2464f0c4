#!/usr/bin/python3
"""The job steps lava.py writes, against console streams shaped as the UEFI
Shell's really are over a serial line (taken from a board's console): each
step's outcome is decided as LAVA's interactive test decides it, by the
pattern whose match starts first in what the console sent (prompts first,
then failures, then successes, on a tie).
usage: lava_test.py (Debian's /usr/bin/python3: lava.py needs LAVA's modules)"""

import http.server
import importlib.machinery
import importlib.util
import os
import re
import socket
import subprocess
import tempfile
import threading
import time
import unittest

found = importlib.util.spec_from_file_location(
    "lava", os.path.join(os.path.dirname(os.path.abspath(__file__)), "lava.py"))
lava = importlib.util.module_from_spec(found)
found.loader.exec_module(lava)

PROMPT = "\x1b[31;01H\x1b[1m\x1b[33m\x1b[40mFS0:\\> \x1b[0m\x1b[37m\x1b[40m"
NOT_FOUND = "Didn't find the specified device."
BOOT_HD = ["Call the Legacy Bios Protocol with BBS(HD,,0x0)",
           "Marrowgate test medium HD: started by the BIOS from drive 0x80"]


def typed(command):
    """The terminal's own echo of the typed line, then the shell's, one
    character at a time with cursor moves, then the line's end."""
    shell_echo = "".join("\x1b[31;%02dH%s\x1b[31;%02dH" % (8 + i, c, 9 + i) for i, c in enumerate(command))
    return "\x1b[31;08H" + command + "\r\n" + shell_echo + "\r\n"


def console(command, lines, returns=True):
    text = typed(command) + "".join(line + "\r\n" for line in lines)
    return text + PROMPT if returns else text


def outcome(step, stream):
    """What LAVA makes of the step once the console has sent stream."""
    kinds = [("prompt", p) for p in lava.TEST_PROMPTS]
    kinds += [("failure", f["message"]) for f in step.get("failures", [])]
    kinds += [("success", s["message"]) for s in step.get("successes", [])]
    found = [(m.start(), i) for i, (_, p) in enumerate(kinds) for m in [re.search(p, stream, re.DOTALL)] if m]
    return kinds[min(found)[1]][0] if found else "waiting"


def steps(case):
    return lava.case_steps(case)


STICK = "Marrowgate boot stick: not a legacy boot disk (boot it in UEFI mode); the BIOS goes on to its next device."
CD = "Marrowgate test medium CDROM: started by the BIOS from drive 0xE0"
REFUSAL = {"name": "fd", "command": "marrowgate.efi FD", "status": "0xE", "lines": [NOT_FOUND]}
STARTS = {"name": "listing-runs", "command": "bbslist.efi", "status": "0x0", "starts": "BBS table: "}
BOOT = {"name": "hd", "command": "marrowgate.efi HD", "status": "never", "lines": BOOT_HD}
HANDBACK = {"name": "handback", "command": "marrowgate.efi HD", "status": "never", "lines": [BOOT_HD[0], STICK, CD]}
LISTING = {"name": "listing", "command": "bbslist.efi", "status": "0x0",
           "lines": ["BBS table: 256 entries; those not marked ignore:",
                     "    1 HD     unprioritised 00:01.1 no      no     none     -",
                     "    3 CDROM  unprioritised 00:01.1 no      no     none     -"]}


class Steps(unittest.TestCase):
    def test_a_case_passes_on_exactly_its_lines_and_nothing_else(self):
        rows = [
            # case, console lines, whether the shell comes back, outcome
            (REFUSAL, [NOT_FOUND], True, "success"),
            (REFUSAL, [NOT_FOUND + " (really)"], True, "prompt"),
            (REFUSAL, ["x" + NOT_FOUND], True, "prompt"),
            (REFUSAL, [NOT_FOUND, "Marrowgate: one more line"], True, "prompt"),
            (REFUSAL, ["Marrowgate: one line before", NOT_FOUND], True, "prompt"),
            (REFUSAL, [], True, "prompt"),
            (REFUSAL, [NOT_FOUND], False, "waiting"),
            (REFUSAL, ["Call the Legacy Bios Protocol with BBS(FD,,0x0)"], False, "failure"),
            (REFUSAL, ["Marrowgate test medium FD: started by the BIOS from drive 0x00"], False, "failure"),
            (LISTING, LISTING["lines"], True, "success"),
            (LISTING, LISTING["lines"][:1] + LISTING["lines"][2:], True, "prompt"),
            (LISTING, LISTING["lines"][:2] + ["    2 HD     unprioritised 00:01.1 no      no     none     -"]
             + LISTING["lines"][2:], True, "prompt"),
            (STARTS, LISTING["lines"], True, "success"),
            (STARTS, ["Marrowgate: Too many arguments"], True, "prompt"),
            (STARTS, ["x" + LISTING["lines"][0]], True, "prompt"),
            (STARTS, [BOOT_HD[0]], False, "failure"),
            (BOOT, BOOT_HD, False, "success"),
            (BOOT, BOOT_HD[:1], False, "waiting"),
            (BOOT, [BOOT_HD[0], "Marrowgate test medium HD2: started by the BIOS from drive 0x80"], False, "failure"),
            (BOOT, [BOOT_HD[0], "Marrowgate test medium HD: started by the BIOS from drive 0x81"], False, "failure"),
            (BOOT, ["Call the Legacy Bios Protocol with BBS(CDROM,,0x0)"], False, "failure"),
            (BOOT, [NOT_FOUND], True, "prompt"),
            # A medium started after another line, the stick's hand-back.
            (HANDBACK, HANDBACK["lines"], False, "success"),
            (HANDBACK, [BOOT_HD[0], CD], False, "waiting"),
            (HANDBACK, [BOOT_HD[0], STICK, BOOT_HD[1]], False, "failure"),
        ]
        for case, lines, returns, expected in rows:
            with self.subTest(case=case["name"], lines=lines, returns=returns):
                self.assertEqual(outcome(steps(case)[0], console(case["command"], lines, returns)), expected)

    def test_the_status_is_read_back_exactly(self):
        status_step = steps(REFUSAL)[1]
        self.assertEqual(status_step["command"], "echo %lasterror%")
        for shown, expected in [("0xE", "success"), ("0x0", "failure"), ("0xE0", "failure"),
                                ("0x8000000000000002", "failure"), ("", "prompt")]:
            with self.subTest(shown=shown):
                lines = [shown] if shown else []
                self.assertEqual(outcome(status_step, console("echo %lasterror%", lines)), expected)

    def test_a_boot_is_its_jobs_last_step_and_waits_for_no_prompt(self):
        self.assertEqual([s["name"] for s in steps(BOOT)], ["hd"])
        self.assertIs(steps(BOOT)[0]["wait_for_prompt"], False)
        self.assertEqual([s["name"] for s in steps(REFUSAL)], ["fd", "fd-status"])
        job = {"name": "j", "description": "d", "tag": "t", "cases": [BOOT, REFUSAL]}
        with self.assertRaises(SystemExit):
            lava.make_job(job, lava.DEVICE_TYPE, "", False)

    def test_every_job_of_the_table_is_valid_for_lava_with_and_without_a_stick(self):
        for job in lava.load_jobs():
            for url, lab in [("", False), ("file:///stick.img", False), ("https://lab/stick.img", True)]:
                with self.subTest(job=job["name"], url=url):
                    data = lava.make_job(job, lava.DEVICE_TYPE, url, lab)
                    lava.checked(data, job["name"])
                    deploys = [a for a in data["actions"] if "deploy" in a]
                    self.assertEqual(len(deploys), 1 if url else 0)
                    names = [s.get("name") for s in data["actions"][-1]["test"]["interactive"][0]["script"]]
                    qemu_only = [c["name"] for c in job["cases"] if c.get("qemu-only")]
                    self.assertEqual(any(n in names for n in qemu_only), bool(qemu_only) and not lab)

    def test_lab_check_runs_only_jobs_its_boards_can_take(self):
        # make lab-check's boards are wired full-media or empty-cd: a job
        # marked for it with another tag would wait there until the deadline.
        marked = [job for job in lava.load_jobs() if job.get("lab-check")]
        self.assertTrue(marked)
        for job in marked:
            self.assertIn(job.get("tag"), ("full-media", "empty-cd"), job["name"])

    def test_the_health_check_fits_any_pc_of_the_type(self):
        job = lava.make_job(lava.load_jobs("health-check"), lava.DEVICE_TYPE, "", True)
        lava.checked(job, "health-check")
        self.assertEqual(job["tags"], [])
        self.assertFalse([a for a in job["actions"] if "deploy" in a])


# A PC's values for each console and power: every one the device type needs.
WIRINGS = {
    "ser2net-pdu": {"lab_console": "ser2net", "lab_power": "pdu", "lab_serial_server": "serial-01",
                    "lab_serial_port": 7001, "lab_pdu_daemon": "pdud", "lab_pdu": "rack-3", "lab_pdu_outlet": 7},
    "ipmi": {"lab_console": "ipmi", "lab_power": "ipmi", "lab_bmc": "pc-07-bmc", "lab_bmc_user": "lava"},
    "ser2net-ipmi": {"lab_console": "ser2net", "lab_power": "ipmi", "lab_serial_server": "serial-01",
                     "lab_serial_port": 7001, "lab_bmc": "pc-07-bmc", "lab_bmc_user": "lava"},
    "ipmi-pdu": {"lab_console": "ipmi", "lab_power": "pdu", "lab_bmc": "pc-07-bmc", "lab_bmc_user": "lava",
                 "lab_pdu_daemon": "pdud", "lab_pdu": "rack-3", "lab_pdu_outlet": 7},
    "commands": {"lab_console": "ser2net", "lab_power": "commands", "lab_serial_server": "127.0.0.1",
                 "lab_serial_port": 5611, "power_on_command": "board on", "power_off_command": "board off"},
}
# The values with defaults, which a dictionary may leave out.
OPTIONAL = {"lab_console", "lab_power"}


def dictionary_text(values):
    """A dictionary as labs write them: the {% extends %} line, then {% set %} lines."""
    lines = ["{% extends 'marrowgate-csm-pc.jinja2' %}"]
    lines += ["{%% set %s = %s %%}" % (k, v if isinstance(v, (int, list)) else repr(v)) for k, v in values.items()]
    return "\n".join(lines) + "\n"


def rendered(values):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "pc.jinja2")
        with open(path, "w") as f:
            f.write(dictionary_text(values))
        return lava.render_with(path, os.path.join(lava.HERE, "offline-base"), {})[1]


class DeviceType(unittest.TestCase):
    def test_every_wiring_renders_to_a_valid_device(self):
        for wiring, values in WIRINGS.items():
            with self.subTest(wiring=wiring):
                commands = rendered(values)["commands"]
                connect = commands["connections"]["uart0"]["connect"]
                if values["lab_console"] == "ser2net":
                    self.assertEqual(connect, "telnet %s %s" % (values["lab_serial_server"], values["lab_serial_port"]))
                    self.assertIn("telnet", commands["connections"]["uart0"]["tags"])
                else:
                    self.assertTrue(connect.endswith("/lab-sol -I lanplus -H pc-07-bmc -p 623 -C 3 -U lava "
                                                     "-f /etc/lava-dispatcher/marrowgate-bmc.password"), connect)
                self.assertTrue(commands["power_on"] and commands["power_off"])

    def test_each_needed_value_left_out_fails_naming_it(self):
        for wiring, values in WIRINGS.items():
            for name in set(values) - OPTIONAL:
                with self.subTest(wiring=wiring, missing=name):
                    with self.assertRaises(SystemExit) as raised:
                        rendered({k: v for k, v in values.items() if k != name})
                    message = str(raised.exception.code)
                    self.assertRegex(message, r"\['not set in the device dictionary [^']*\b%s\b" % name)

    def test_the_pdu_waits_for_the_first_output_only_where_it_can_see_the_console(self):
        commands = rendered(WIRINGS["ser2net-pdu"])["commands"]
        self.assertTrue(commands["power_on"].endswith(
            "/lab-pdu on --daemon pdud:16421 --pdu rack-3 --outlet 7 --console serial-01:7001 --first-output 20"))
        self.assertIn("reboot --daemon pdud:16421 --pdu rack-3 --outlet 7 --delay 5 --console serial-01:7001",
                      commands["hard_reset"])
        commands = rendered(WIRINGS["ipmi-pdu"])["commands"]
        self.assertNotIn("--console", commands["power_on"] + commands["hard_reset"])

    def test_a_pdu_reset_is_given_the_time_it_waits(self):
        timeouts = rendered(dict(WIRINGS["ser2net-pdu"], lab_power_on_timeout=40))["timeouts"]["actions"]
        self.assertEqual(timeouts["pdu-reboot"]["seconds"], 5 + 40 + 30)
        self.assertEqual(timeouts["reset-device"]["seconds"], 5 + 40 + 30)
        self.assertEqual(rendered(WIRINGS["ipmi"])["timeouts"]["actions"]["pdu-reboot"]["seconds"], 30)

    def test_an_ipmi_reset_waits_between_off_and_on(self):
        ipmi = "ipmitool -I lanplus -H pc-07-bmc -p 623 -C 3 -U lava -f /etc/lava-dispatcher/marrowgate-bmc.password"
        for delay, middle in [(None, ["sleep 5"]), (2, ["sleep 2"]), (0, [])]:
            values = dict(WIRINGS["ipmi"])
            if delay is not None:
                values["lab_bmc_reboot_delay"] = delay
            with self.subTest(delay=delay):
                self.assertEqual(rendered(values)["commands"]["hard_reset"],
                                 [ipmi + " chassis power off"] + middle + [ipmi + " chassis power on"])

    def test_unknown_choices_fail_naming_what_is_wrong(self):
        for name, value in [("lab_console", "usb"), ("lab_power", "relay")]:
            with self.subTest(name=name):
                with self.assertRaises(SystemExit) as raised:
                    rendered(dict(WIRINGS["ser2net-pdu"], **{name: value}))
                self.assertIn(name, str(raised.exception.code))

    def test_flasher_commands_are_data_whatever_their_quotes(self):
        commands = ["dd if={STICK} of='/dev/disk/by-id/usb-LAB DISK' bs=4M", 'echo "it\'s done"', "a: b # c"]
        device = rendered(dict(WIRINGS["ser2net-pdu"], flasher_deploy_commands=commands))
        self.assertEqual(device["actions"]["deploy"]["methods"]["flasher"]["commands"], commands)
        self.assertEqual(rendered(WIRINGS["ser2net-pdu"])["actions"]["deploy"]["methods"], {})

    def test_the_lab_template_as_copied_names_its_first_missing_value(self):
        path = os.path.join(lava.HERE, "devices", "lab-pc.jinja2")
        with self.assertRaises(SystemExit) as raised:
            lava.render_with(path, os.path.join(lava.HERE, "offline-base"), {})
        self.assertIn("not set in the device dictionary lab_serial_server and lab_serial_port and lab_pdu_daemon",
                      str(raised.exception.code))


LAB_PDU = os.path.join(lava.HERE, "worker", "lab-pdu")
pdu = importlib.util.module_from_spec(importlib.util.spec_from_loader(
    "lab_pdu", importlib.machinery.SourceFileLoader("lab_pdu", LAB_PDU)))
pdu.__spec__.loader.exec_module(pdu)
IAC, WILL, DO, SB, SE = 255, 251, 253, 250, 240


class PduConsole(unittest.TestCase):
    """lab-pdu's look at a PC's console through ser2net in telnet mode:
    telnet's own commands are not the PC's output."""

    def output(self, *reads):
        console = pdu.Console.__new__(pdu.Console)
        console.state = None
        return [console.output(bytes(data)) for data in reads]

    def test_telnet_commands_are_not_output_and_the_pcs_bytes_are(self):
        rows = [
            # reads, whether each holds the PC's output
            ([[IAC, WILL, 1, IAC, DO, 3]], [False]),
            ([[IAC, SB, 44, 1, 0, 0, 37, 128, IAC, SE]], [False]),
            ([[IAC, WILL, 1, 0x41]], [True]),
            ([[IAC, IAC]], [True]),  # an escaped 0xFF is the PC's
            # A command cut between two reads, then the PC's first byte.
            ([[IAC], [WILL, 1], [IAC, SB, 44], [1, IAC], [SE], [0x0D]], [False] * 5 + [True]),
            # IAC IAC inside a subnegotiation is still the subnegotiation.
            ([[IAC, SB, 44, IAC, IAC, 7, IAC, SE]], [False]),
        ]
        for reads, expected in rows:
            with self.subTest(reads=reads):
                self.assertEqual(self.output(*reads), expected)


class FakeLab:
    """pdudaemon's HTTP listener (200 for pdu-a, 500 for any other PDU, as
    pdudaemon answers) whose outlet 1 makes the console print once it is
    switched on, and a console server that sends telnet's negotiation on
    every connection."""

    def __init__(self):
        self.requests = []
        self.clients = []
        lab = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                lab.requests.append(self.path)
                ok = "hostname=pdu-a" in self.path
                self.send_response(200 if ok else 500)
                self.end_headers()
                self.wfile.write(b"OK - accepted request" if ok else b"Invalid request")
                if ok and self.path.startswith("/power/control/on") and "port=1" in self.path:
                    for client in list(lab.clients):
                        client.sendall(b"\x1b[2JBdsDxe: loading Boot0001\r\n")

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.console = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            client, _ = self.console.accept()
            client.sendall(bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3]))
            self.clients.append(client)

    def run(self, *args):
        started = time.monotonic()
        done = subprocess.run(
            ["/usr/bin/python3", LAB_PDU] + list(args) + [
                "--daemon", "127.0.0.1:%d" % self.http.server_address[1],
                "--console", "127.0.0.1:%d" % self.console.getsockname()[1], "--first-output", "1"],
            capture_output=True, text=True, timeout=30)
        return done.returncode, done.stderr, time.monotonic() - started

    def close(self):
        self.http.shutdown()
        self.console.close()


class Pdu(unittest.TestCase):
    def setUp(self):
        self.lab = FakeLab()
        self.addCleanup(self.lab.close)

    def test_a_pc_that_prints_after_its_switch_on_has_powered_on(self):
        for request in ("on", "reboot"):
            with self.subTest(request=request):
                status, err, _ = self.lab.run(request, "--pdu", "pdu-a", "--outlet", "1", "--delay", "0")
                self.assertEqual((status, err), (0, ""))
        self.assertEqual([p.split("?")[0] for p in self.lab.requests],
                         ["/power/control/on", "/power/control/off", "/power/control/on"])

    def test_an_outlet_that_switches_nothing_fails_saying_the_pc_did_not_power_on(self):
        status, err, took = self.lab.run("on", "--pdu", "pdu-a", "--outlet", "2")
        self.assertEqual(status, 1)
        self.assertIn("no output on the PC's console", err)
        self.assertIn("within 1 s of switching it on (PDU pdu-a outlet 2", err)
        self.assertIn("the PC did not power on", err)
        self.assertLess(took, 10)

    def test_a_pdu_pdudaemon_refuses_fails_at_once_naming_it(self):
        for request in ("off", "on", "reboot"):
            with self.subTest(request=request):
                status, err, _ = self.lab.run(request, "--pdu", "pdu-x", "--outlet", "1", "--delay", "0")
                self.assertEqual(status, 1)
                self.assertRegex(err, r"pdudaemon at 127.0.0.1:\d+ refused (on|off) for PDU pdu-x outlet 1: HTTP 500")


if __name__ == "__main__":
    unittest.main()
