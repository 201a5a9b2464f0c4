#!/usr/bin/python3
"""The job steps lava.py writes, against console streams shaped as the UEFI
Shell's really are over a serial line (taken from a board's console): each
step's outcome is decided as LAVA's interactive test decides it, by the
pattern whose match starts first in what the console sent (prompts first,
then failures, then successes, on a tie).
usage: lava_test.py (Debian's /usr/bin/python3: lava.py needs LAVA's modules)"""

import importlib.util
import os
import re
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


if __name__ == "__main__":
    unittest.main()
