#!/usr/bin/env python3
"""Writes the named seeds of the whole-command fuzz target.

command_fuzz.cpp reads its choices with FuzzedDataProvider, which takes
integers from the end of the input, most significant byte first, each as
few bytes as its range needs, reduced modulo the range. A seed here is the
list of those choices in the order the target makes them; every choice left
out reads as its minimum. Run from the repository root; rewrites
tests/fuzz/corpus/command/.
"""
import os
import shutil

KEYWORDS = ["FD", "HD", "CDROM", "PCMCIA", "USB", "NET", "BEV", "cdrom", ""]
TAGS = ["en-US", "fr-FR", "en", "eng", "fra", "en;fr", ""]


class Seed:
    def __init__(self):
        self.stream = []  # bytes in the order they are consumed

    def pick(self, value, low, high):
        span = high - low
        value -= low
        assert 0 <= value <= span
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        for i in reversed(range(count)):
            self.stream.append((value >> (8 * i)) & 0xFF)
        return self

    def flag(self, value):
        return self.pick(1 if value else 0, 0, 255)

    def text(self, text, most):
        self.pick(len(text), 0, most)
        for unit in text:
            self.pick(ord(unit), 1, 0xFFFF)
        return self

    def bytes(self):
        return bytes(reversed(self.stream))


def command(arguments=("marrowgate", "CDROM"), *, loaded_image=0, null_entries=(),
            no_info=False, no_vector=False, shell="older", hii="both", unterminated=False,
            overstatement=0, entries=((0, 1), (1, 2), (0xFFFC, 3), (2, 3), (3, 5)),
            bios="real", bbs_status=0, null_table=False, boot_status=0x8000000000000007,
            converter=None, languages=("en;fr", True), collation="uc2",
            platform_lang=None, lang=None, too_small=False, no_handle_buffer=False,
            failing=0, null_members=(), null_mode=False, parameters_count=None, lies=(),
            large_table=None, reported_count=None, failing_from=0):
    s = Seed()
    s.pick(loaded_image, 0, 2)
    s.pick(len(arguments), 0, 5)
    for argument in arguments:
        if argument in KEYWORDS:
            s.flag(True).pick(KEYWORDS.index(argument), 0, len(KEYWORDS) - 1)
        else:
            s.flag(False).text(argument, 12)
    for i in range(len(arguments)):
        s.pick(0 if (shell == "older" and i in null_entries) else 1, 0, 7)
    s.pick(0 if no_info else 1, 0, 7)
    s.pick(0 if (shell == "older" and no_vector) else 1, 0, 15)
    s.pick({"older": 2, "null": 1}.get(shell, 0), 0, 7)
    s.pick(2, 0, 2).pick(1, 0, 7)        # own environment: version 2, signature
    s.pick(2, 0, 2).flag(True)           # another environment, not installed
    for _ in ("own", "other"):           # members left null: page break, key filter read, write
        s.pick(7 if "page break" in null_members else 0, 0, 7)
        s.pick(15 if "get key filter" in null_members else 0, 0, 15)
        s.pick(15 if "set key filter" in null_members else 0, 0, 15)
    s.pick(2 if shell == "older" else 0, 0, 5)
    s.flag(False)
    s.pick(7 if null_mode else 0, 0, 7)  # the console's Mode record
    if shell == "parameters":
        s.pick(2, 0, 3)
        for i in range(len(arguments)):
            s.pick(0 if i in null_entries else 1, 0, 7)
        if parameters_count is None:
            s.pick(0, 0, 7)
        else:
            s.pick(7, 0, 7).pick(parameters_count, 0, len(arguments))
        s.pick(0 if no_vector else 1, 0, 15)
    else:
        s.pick(1 if shell == "null parameters" else 0, 0, 3)
    if hii == "none":
        s.pick(0, 0, 7).flag(False)
    else:
        s.pick(1, 0, 7)
        s.pick({"both": 0, "database": 2, "string": 3}[hii], 0, 3)
        s.pick(0, 0, 3).flag(unterminated).pick([0, 0, 2, 8, 100000].index(overstatement), 0, 4)
        s.flag(False)
        if lies:                         # indexes into kLyingTexts
            s.pick(3, 0, 3).pick(len(lies), 1, 3)
            for lie in lies:
                s.pick(lie, 0, 17)
        else:
            s.pick(0, 0, 3)
    if large_table is None:
        s.pick(0, 0, 255)
        s.pick(len(entries), 0, 24)
        for priority, device_type in entries:
            s.flag(False).pick(priority, 0, 0xFFFF).flag(False).pick(device_type, 0, 0xFFFF)
    else:
        size, step = large_table
        s.pick(0xA5, 0, 255)
        if size == 0xFFFF:
            s.pick(0x5A, 0, 255)
        else:
            s.pick(0, 0, 255).pick(size, 25, 0x100)
        s.pick(step, 0, 0xFFFF)
    s.pick({"none": 0, "null": 1, "real": 2}[bios], 0, 7)
    if bios == "real":
        s.pick([0, 0, 0, 0x8000000000000006, 0x8000000000000007].index(bbs_status) if bbs_status
               else 0, 0, 4)
        s.pick(0 if null_table else 1, 0, 5)
        if reported_count is None:
            s.pick(0, 0, 7)
        else:
            size = large_table[0] if large_table else len(entries)
            s.pick(7, 0, 7).pick(reported_count, 0, size)
        s.pick(boot_status, 0, 2**64 - 1)
    if converter is None:
        s.pick(0, 0, 3)
    else:
        s.pick(2, 0, 3).flag(True).text(converter, 24)
    tag, ended = languages
    s.flag(True).pick(TAGS.index(tag), 0, len(TAGS) - 1).flag(ended)
    if not ended:
        s.flag(True)  # filled with ';' up to the limit
    s.pick(1, 0, 7)
    s.pick({"none": 0, "uc": 1, "null": 2, "uc2": 3}[collation], 0, 4)
    for value in (platform_lang, lang):
        s.flag(value is not None)
        if value is not None:
            s.flag(True).pick(TAGS.index(value), 0, len(TAGS) - 1).flag(False)
    s.pick(0, 0, 4).pick(0, 0, 4)
    s.pick(0 if too_small else 1, 0, 7).pick(0 if no_handle_buffer else 1, 0, 7)
    s.pick(failing, 0, 40)
    if failing_from:
        s.pick(7, 0, 7).pick(failing_from, 1, 40)
    return s.bytes()


SEEDS = {
    "older_shell_cdrom_boot_returns": command(),
    "shell_parameters_cdrom_boot_returns": command(shell="parameters"),
    "lower_case_cdrom": command(("marrowgate", "cdrom")),
    "too_few_arguments": command(("marrowgate",)),
    "too_many_arguments": command(("marrowgate", "CDROM", "USB")),
    "empty_argument_dropped": command(("marrowgate", "", "CDROM")),
    "null_argument_entries": command(("marrowgate", "USB", "CDROM"), null_entries=(1,)),
    "shell_parameters_null_entries": command(("marrowgate", "USB", "CDROM"), shell="parameters",
                                             null_entries=(1,)),
    "no_argument_vector": command(no_vector=True),
    "no_shell": command(shell="none"),
    "null_shell_interface": command(shell="null"),
    "null_shell_parameters": command(shell="null parameters"),
    "null_loaded_image": command(loaded_image=1),
    "no_legacy_bios": command(bios="none"),
    "null_legacy_bios": command(bios="null"),
    "get_bbs_info_fails": command(bbs_status=0x8000000000000006),
    "null_bbs_table": command(null_table=True),
    "no_eligible_entry": command(("marrowgate", "NET")),
    "no_hii": command(hii="none"),
    "no_hii_string": command(hii="database"),
    "hii_text_unterminated_and_overstated": command(unterminated=True, overstatement=8),
    "platform_lang_fr_fr": command(platform_lang="fr-FR"),
    "collation_list_without_nul": command(languages=("en", False)),
    "converter_text": command(converter="BBS(CDROM,,0x0)"),
    "too_small_for_ever": command(too_small=True),
    "handle_count_without_buffer": command(no_handle_buffer=True),
    "fifth_allocation_fails": command(failing=5),
    "allocations_fail_from_the_ninth_on": command(failing_from=9),
    "lying_message_texts": command(lies=(0, 13)),
    "lying_message_texts_that_read_nothing": command(("marrowgate", "HD"), lies=(8, 17)),
    "null_console_mode_and_page_break": command(null_mode=True, null_members=("page break",)),
    "null_key_filter_members": command(null_members=("get key filter", "set key filter")),
    "shell_parameters_count_below_vector": command(("marrowgate", "CDROM", "USB"),
                                                   shell="parameters", parameters_count=2),
    "largest_bbs_table": command(large_table=(0xFFFF, 3)),
    "bbs_count_zero_over_a_table": command(reported_count=0),
    "bbs_count_below_a_large_table": command(large_table=(200, 5), reported_count=100),
}

if __name__ == "__main__":
    folder = "tests/fuzz/corpus/command"
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
