// The whole command on the simulated firmware, with every answer the
// firmware and the shell give drawn from the input: the argument vector and
// its holes, the BBS table and its count, the language variables, the HII
// texts, the converter's text, the collation languages, lookups that fail or
// give null interfaces, sizes that overstate, "too small" for ever, and one
// allocations that fail (one, or all from the k-th on), message texts that
// read their arguments otherwise, BBS counts from 0 to 0xFFFF, a console
// without its Mode record and shell environments with null members. Every
// run must end without touching memory it was not given, free only what it
// owns, leave behind only the shell's blocks and never write the record of
// today's shell; and what it printed and returned must be what the README's
// tables say, wherever the input leaves that determined (see Expect).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/bbs_selection.h"
#include "app/command.h"
#include "print/renderers.h"
#include "runtime/collation.h"
#include "strings/message_table.h"
#include "tests/app/process_state.h"
#include "tests/fuzz/require.h"
#include "tests/sim/device_path_to_text_sim.h"
#include "tests/sim/firmware.h"
#include "tests/sim/hii_sim.h"
#include "tests/sim/legacy_bios_sim.h"
#include "tests/sim/shell_sim.h"

namespace {

using namespace efi;
using namespace mg;

// Each input is a run of its own: the runtime's process-wide values start
// as an image's first run has them.
void ResetProcessState() {
  app_test::ResetProcessState();
  AppGlobals = {};
}

template <typename T, size_t N>
T Pick(FuzzedDataProvider& in, const T (&choices)[N]) {
  return choices[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// Units without the terminator, which the firmware's strings end with.
std::u16string Text(FuzzedDataProvider& in, size_t most) {
  std::u16string text(in.ConsumeIntegralInRange<size_t>(0, most), u'x');
  for (char16_t& unit : text) unit = in.ConsumeIntegralInRange<char16_t>(1, 0xFFFF);
  return text;
}

std::u16string Argument(FuzzedDataProvider& in) {
  static const char16_t* const keywords[] = {u"FD",  u"HD",  u"CDROM", u"PCMCIA", u"USB",
                                             u"NET", u"BEV", u"cdrom", u""};
  return in.ConsumeBool() ? std::u16string(Pick(in, keywords)) : Text(in, 12);
}

std::vector<uint8_t> LanguageBytes(FuzzedDataProvider& in) {
  static const char* const tags[] = {"en-US", "fr-FR", "en", "eng", "fra", "en;fr", ""};
  if (in.ConsumeBool()) {
    const std::string tag = Pick(in, tags);
    std::vector<uint8_t> bytes(tag.begin(), tag.end());
    if (in.ConsumeBool()) bytes.push_back(0);
    return bytes;
  }
  return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 20));
}

// Message texts the HII database may hand out instead of the command's, with
// what the console shows for each: the built-in English text when the text
// reads the message's argument otherwise, or its own output when it reads it
// as the English text does or not at all. `%1` stands for the argument's
// text.
struct LyingText {
  EFI_STRING_ID id;
  const char16_t* text;
  const char16_t* shown;  // null: the English text
};
const LyingText kLyingTexts[] = {
    {7, u"Returned %s\r\n", nullptr},
    {7, u"Returned %a\r\n", nullptr},
    {7, u"Returned %g\r\n", nullptr},
    {7, u"Returned %t\r\n", nullptr},
    {7, u"%r %r\r\n", nullptr},
    {7, u"%*r\r\n", nullptr},
    {7, u"%-40r|\r\n", nullptr},
    {7, u"Retour %r, 100%%\r\n", u"Retour %1, 100%\r\n"},
    {7, u"Fini\r\n", u"Fini\r\n"},
    {6, u"Call %g\r\n", nullptr},
    {6, u"Call %t\r\n", nullptr},
    {6, u"Call %r\r\n", nullptr},
    {6, u"Call %s%s\r\n", nullptr},
    {6, u"Appel %s\r\n", u"Appel %1\r\n"},
    {2, u"%s%s%s\r\n", nullptr},
    {3, u"%d\r\n", nullptr},
    {4, u"%Hmarrowgate:%N %a\r\n", nullptr},
    {5, u"%Hbbs%N\r\n", u"bbs\r\n"},
};

const std::u16string kEnglish[] = {
    u"",
    u"",
    u"Marrowgate: Too few arguments\r\n",
    u"Marrowgate: Too many arguments\r\n",
    u"marrowgate: Can not find the LegacyBios protocol.\r\n",
    u"marrowgate: Can not locate the BBS table.\r\n",
    u"Call the Legacy Bios Protocol with %1\r\n",
    u"Returned %1\r\n",
};

std::u16string Replace(std::u16string text, const std::u16string& argument) {
  const size_t at = text.find(u"%1");
  if (at != std::u16string::npos) text.replace(at, 2, argument);
  return text;
}

std::u16string StatusName(EFI_STATUS status) {
  CHAR16 name[100];  // a renderer writes at most 99 characters
  StatusText(name, status);
  return name;
}

std::u16string BbsName(uint16_t type) {
  switch (type) {
    case 1:
      return u"Floppy";
    case 2:
      return u"Harddrive";
    case 3:
      return u"CDROM";
    case 4:
      return u"PCMCIA";
    case 5:
      return u"Usb";
    case 6:
      return u"Net";
    case 0x80:
      return u"BEV";
    default:
      return u"?";
  }
}

uint16_t KeywordType(const std::u16string& keyword) {
  static const std::pair<const char16_t*, uint16_t> kKeywords[] = {
      {u"FD", 1},  {u"HD", 2},  {u"CDROM", 3}, {u"PCMCIA", 4},
      {u"USB", 5}, {u"NET", 6}, {u"BEV", 0x80}};
  for (const auto& [word, type] : kKeywords) {
    if (keyword == word) return type;
  }
  return 0xFF;
}

// Gives a kept table back when the run is over.
struct TableLoan {
  std::vector<BBS_TABLE>* lent;
  std::vector<BBS_TABLE>* owner;
  TableLoan(std::vector<BBS_TABLE>* lent, std::vector<BBS_TABLE>* owner)
      : lent(lent), owner(owner) {}
  TableLoan(const TableLoan&) = delete;
  TableLoan& operator=(const TableLoan&) = delete;
  ~TableLoan() { lent->swap(*owner); }
};

bool Eligible(uint16_t priority) {
  return priority != 0xFFFF && priority != 0xFFFC && priority != 0xFFFD;
}

void RunCommand(FuzzedDataProvider& in) {
  sim::Firmware firmware;

  // The image and its Loaded Image protocol: real, null or missing.
  const int loaded_image = in.ConsumeIntegralInRange(0, 2);
  EFI_HANDLE image = loaded_image == 0 ? firmware.NewImageHandle() : firmware.NewHandle();
  if (loaded_image == 1) firmware.Install(image, EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr);

  // The shell: its Shell Interface (real, null, missing) with an argument
  // record that may have holes, and its environments.
  std::vector<std::u16string> arguments(in.ConsumeIntegralInRange<size_t>(0, 5));
  for (std::u16string& argument : arguments) argument = Argument(in);
  sim::ShellInterface shell_interface(firmware, arguments);
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (in.ConsumeIntegralInRange(0, 7) == 0) shell_interface.NullArgument(i);
  }
  if (in.ConsumeIntegralInRange(0, 7) == 0) shell_interface.DropArgumentInfo();
  if (in.ConsumeIntegralInRange(0, 15) == 0) shell_interface.DropVector();
  const int interface_mode = in.ConsumeIntegralInRange(0, 7);
  if (interface_mode != 0) {
    firmware.Install(image, SHELL_INTERFACE_PROTOCOL_GUID,
                     interface_mode == 1 ? nullptr : &shell_interface.record);
  }
  // One choice at a time: the order of a call's arguments is not fixed.
  const auto own_major = in.ConsumeIntegralInRange<uint32_t>(0, 2);
  const bool own_signature = in.ConsumeIntegralInRange(0, 7) != 0;
  auto own = sim::MakeShellEnvironment(own_major, own_signature);
  const auto other_major = in.ConsumeIntegralInRange<uint32_t>(0, 2);
  const bool other_signature = in.ConsumeBool();
  auto other = sim::MakeShellEnvironment(other_major, other_signature);
  // The choices added here take their rare side on the highest value: an
  // input that has run out of bytes reads 0, and takes the ordinary side.
  // Qualifying environments may leave members null.
  for (EFI_SHELL_ENVIRONMENT2* environment : {own.get(), other.get()}) {
    if (in.ConsumeIntegralInRange(0, 7) == 7) environment->DisablePageBreak = nullptr;
    if (in.ConsumeIntegralInRange(0, 15) == 15) environment->GetKeyFilter = nullptr;
    if (in.ConsumeIntegralInRange(0, 15) == 15) environment->SetKeyFilter = nullptr;
  }
  const int own_mode = in.ConsumeIntegralInRange(0, 5);
  if (own_mode != 0) {
    firmware.Install(image, SHELL_ENVIRONMENT_PROTOCOL_GUID, own_mode == 1 ? nullptr : own.get());
  }
  if (in.ConsumeBool()) {
    firmware.Install(firmware.NewHandle(), SHELL_ENVIRONMENT_PROTOCOL_GUID,
                     in.ConsumeIntegralInRange(0, 3) == 0 ? nullptr : other.get());
  }
  // A console without its Mode record.
  if (in.ConsumeIntegralInRange(0, 7) == 7) firmware.console.protocol.Mode = nullptr;
  // Today's shell: Shell Parameters over the same arguments, real or null,
  // with holes of its own. Its record must never be written.
  std::optional<sim::ShellParameters> parameters;
  const int parameters_mode = in.ConsumeIntegralInRange(0, 3);
  if (parameters_mode == 1) {
    firmware.Install(image, EFI_SHELL_PARAMETERS_PROTOCOL_GUID, nullptr);
  } else if (parameters_mode >= 2) {
    parameters.emplace(firmware, image, arguments);
    for (size_t i = 0; i < arguments.size(); ++i) {
      if (in.ConsumeIntegralInRange(0, 7) == 0) parameters->NullArgument(i);
    }
    if (in.ConsumeIntegralInRange(0, 7) == 7) {
      parameters->CountOnly(in.ConsumeIntegralInRange<size_t>(0, arguments.size()));
    }
    if (in.ConsumeIntegralInRange(0, 15) == 0) parameters->DropVector();
  }

  // The HII database and how its String protocol answers.
  static const sim::HiiParts parts[] = {sim::HiiParts::kBoth, sim::HiiParts::kBoth,
                                        sim::HiiParts::kDatabaseOnly, sim::HiiParts::kStringOnly};
  std::optional<sim::HiiDatabase> hii;
  sim::HiiParts hii_parts = sim::HiiParts::kBoth;
  if (in.ConsumeIntegralInRange(0, 7) != 0) {
    hii_parts = Pick(in, parts);
    hii.emplace(firmware, hii_parts);
    static const EFI_STATUS failures[] = {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS,
                                          EFI_OUT_OF_RESOURCES};
    hii->new_package_list_failure = Pick(in, failures);
    hii->unterminated_strings = in.ConsumeBool();
    static const UINTN overstatements[] = {0, 0, 2, 8, 100000};
    hii->string_size_overstatement = Pick(in, overstatements);
    if (in.ConsumeBool()) hii->size_on_failure = in.ConsumeIntegralInRange<UINTN>(0, 100000);
    // Texts that read the message's argument as another kind, or not at all.
    for (int lies = in.ConsumeIntegralInRange(0, 3) == 3 ? in.ConsumeIntegralInRange(1, 3) : 0;
         lies > 0; --lies) {
      const LyingText& lie = Pick(in, kLyingTexts);
      hii->lying_texts[lie.id] = lie.text;
    }
  } else if (in.ConsumeBool()) {
    firmware.Install(firmware.NewHandle(), EFI_HII_DATABASE_PROTOCOL_GUID, nullptr);
  }

  // The Legacy BIOS protocol and its BBS table: missing, null or real. Now
  // and then a table of up to 0xFFFF entries, of a pattern drawn from the
  // input, or one that GetBbsInfo counts as holding fewer (0 included).
  static const uint16_t priorities[] = {0, 1, 2, 3, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF};
  static const uint16_t types[] = {1, 2, 3, 4, 5, 6, 0x80, 0xFF};
  std::vector<std::pair<uint16_t, uint16_t>> entries;
  bool large_table = false;
  // (A table of 0xFFFF entries costs milliseconds to make and check;
  // libFuzzer learns the values compared here, and bytes of 0xFF are common
  // in its mutations, so the rare sides sit on other values, and the largest
  // tables behind a second choice.)
  if (in.ConsumeIntegralInRange(0, 255) == 0xA5) {
    large_table = true;
    entries.resize(in.ConsumeIntegralInRange(0, 255) == 0x5A
                       ? 0xFFFF
                       : in.ConsumeIntegralInRange<size_t>(25, 0x100));
    const uint16_t step = in.ConsumeIntegral<uint16_t>();
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i] = {priorities[(i * step) % 8], types[(i + step) % 8]};
    }
  } else {
    entries.resize(in.ConsumeIntegralInRange<size_t>(0, 24));
    for (auto& [priority, type] : entries) {
      priority = in.ConsumeBool() ? Pick(in, priorities) : in.ConsumeIntegral<uint16_t>();
      type = in.ConsumeBool() ? Pick(in, types) : in.ConsumeIntegral<uint16_t>();
    }
  }
  std::optional<sim::LegacyBios> bios;
  std::optional<TableLoan> table_loan;
  const int bios_mode = in.ConsumeIntegralInRange(0, 7);
  if (bios_mode == 1) {
    firmware.Install(firmware.NewHandle(), EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr);
  } else if (bios_mode != 0) {
    // A large table lives in one block kept from input to input: made anew
    // for each, its fresh pages took milliseconds.
    bios.emplace(firmware, large_table ? std::vector<std::pair<uint16_t, uint16_t>>{} : entries);
    if (large_table) {
      static std::vector<BBS_TABLE> kept;
      kept.resize(entries.size());
      std::memset(kept.data(), 0x5C, kept.size() * sizeof(BBS_TABLE));
      for (size_t i = 0; i < entries.size(); ++i) {
        kept[i].BootPriority = entries[i].first;
        kept[i].DeviceType = entries[i].second;
      }
      bios->table.swap(kept);
      table_loan.emplace(&bios->table, &kept);
    }
    static const EFI_STATUS statuses[] = {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_NOT_READY,
                                          EFI_DEVICE_ERROR};
    bios->get_bbs_info_status = Pick(in, statuses);
    bios->null_table = in.ConsumeIntegralInRange(0, 5) == 0;
    if (in.ConsumeIntegralInRange(0, 7) == 7) {
      bios->reported_count = in.ConsumeIntegralInRange<int>(0, static_cast<int>(entries.size()));
    }
    bios->boot_status = in.ConsumeIntegral<EFI_STATUS>();
  }

  // The firmware's converter: missing, null, or answering some text or none.
  std::optional<sim::DevicePathToText> to_text;
  const int to_text_mode = in.ConsumeIntegralInRange(0, 3);
  if (to_text_mode == 1) {
    firmware.Install(firmware.NewHandle(), EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr);
  } else if (to_text_mode == 2) {
    to_text.emplace(in.ConsumeBool() ? std::optional<std::u16string>(Text(in, 24)) : std::nullopt);
    to_text->InstallOn(firmware);
  }

  // A collation interface whose language list may have no NUL at all.
  std::vector<char> languages;
  const std::vector<uint8_t> language_bytes = LanguageBytes(in);
  languages.assign(language_bytes.begin(), language_bytes.end());
  // The list carries no size: without a NUL it is read up to the limit, so
  // a firmware list is at least that long (nothing can tell a shorter one).
  if (std::find(languages.begin(), languages.end(), 0) == languages.end() &&
      languages.size() < kLanguageListLimit) {
    languages.resize(kLanguageListLimit, in.ConsumeBool() ? ';' : 'e');
  }
  EFI_UNICODE_COLLATION_PROTOCOL collation = FallbackCollation;
  collation.SupportedLanguages = in.ConsumeIntegralInRange(0, 7) == 0 ? nullptr : languages.data();
  const int collation_mode = in.ConsumeIntegralInRange(0, 4);
  if (collation_mode != 0) {
    firmware.Install(firmware.NewHandle(),
                     collation_mode == 1 ? EFI_UNICODE_COLLATION_PROTOCOL_GUID
                                         : EFI_UNICODE_COLLATION2_PROTOCOL_GUID,
                     collation_mode == 2 ? nullptr : &collation);
  }

  if (in.ConsumeBool()) {
    firmware.SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, LanguageBytes(in));
  }
  if (in.ConsumeBool()) firmware.SetVariable(u"Lang", EFI_GLOBAL_VARIABLE, LanguageBytes(in));

  // Lookups that lie.
  static const UINTN overstatements[] = {0, 0, 0, 8, 1000};
  firmware.locate_handle_overstatement = Pick(in, overstatements);
  firmware.variable_overstatement = Pick(in, overstatements);
  firmware.always_too_small = in.ConsumeIntegralInRange(0, 7) == 0;
  firmware.handle_buffer_missing = in.ConsumeIntegralInRange(0, 7) == 0;
  const int failing_allocation = in.ConsumeIntegralInRange(0, 40);
  firmware.FailAllocation(failing_allocation);
  const int failing_from =
      in.ConsumeIntegralInRange(0, 7) == 7 ? in.ConsumeIntegralInRange(1, 40) : 0;
  if (failing_from != 0) firmware.FailAllocationsFrom(failing_from);

  const std::vector<uint16_t> priorities_before =
      bios ? bios->Priorities() : std::vector<uint16_t>{};
  // The arguments the command will count: the older shell's when its Shell
  // Interface is there, today's shell's otherwise; holes are empty.
  std::vector<std::u16string> counted_arguments;
  if (interface_mode >= 2) {
    counted_arguments = shell_interface.Arguments();
  } else if (parameters) {
    for (UINTN i = 0; parameters->record.Argv != nullptr && i < parameters->record.Argc; ++i) {
      const CHAR16* argument = parameters->record.Argv[i];
      counted_arguments.emplace_back(argument != nullptr ? argument : u"");
    }
  }
  std::erase(counted_arguments, std::u16string());
  const sim::Firmware::RunResult result =
      firmware.Run([&] { return EfiMain(image, firmware.system_table()); });
  const std::u16string printed = firmware.console.Text();

  // Freed only what it owned, left only what the shell keeps.
  Require(firmware.bad_frees == 0, "a free of a block not owned");
  std::vector<const void*> kept = shell_interface.Blocks();
  if (parameters) {
    Require(parameters->Untouched(), "today's shell's record written");
    const std::vector<const void*> theirs = parameters->Blocks();
    kept.insert(kept.end(), theirs.begin(), theirs.end());
  }
  std::vector<const void*> live = firmware.LiveBlocks();
  std::sort(kept.begin(), kept.end());
  Require(kept == live, "pool blocks left behind");
  if (hii) Require(hii->LiveCount() == 0, "the package list left registered");
  if (bios) {
    Require(bios->boot_calls <= 1, "more than one boot call");
    if (bios->boot_calls == 1)
      Require(bios->boot_path.size() == 13, "a boot path of the wrong size");
  }

  // The README's tables. An image ended in start-up prints nothing and
  // touches no BBS table.
  if (result.exited) {
    Require(printed.empty(), "an image ended in start-up printed");
    Require(!bios || (bios->get_bbs_info_calls == 0 && bios->boot_calls == 0),
            "an image ended in start-up reached the Legacy BIOS");
    return;
  }
  // A boot call, whatever else happened: the first eligible entry of the
  // class got priority 0, every other eligible one 0xFFFE, the path names the
  // class, and the status is the boot function's.
  if (bios && bios->boot_calls == 1) {
    Require(result.status == bios->boot_status, "a run that booted ends with the boot's status");
    const uint16_t type = static_cast<uint16_t>(bios->boot_path[4] | bios->boot_path[5] << 8);
    const std::vector<uint16_t> after = bios->Priorities();
    const size_t counted =
        bios->reported_count >= 0 ? static_cast<size_t>(bios->reported_count) : entries.size();
    bool chosen = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      uint16_t expected = priorities_before[i];
      if (i < counted && Eligible(expected)) {
        expected = !chosen && bios->table[i].DeviceType == type ? 0 : 0xFFFE;
        chosen |= expected == 0;
      }
      Require(after[i] == expected, "the boot priorities follow the rule");
    }
    Require(chosen, "a run that booted gave an entry priority 0");
  }
  // The rest is determined when nothing failed for want of pool and no
  // lookup failed for a firmware that finds every buffer too small.
  if (failing_allocation != 0 || failing_from != 0 || firmware.always_too_small) return;
  const bool bios_called = bios && bios->get_bbs_info_calls != 0;
  // Without the HII database, or when it refuses the messages: nothing.
  if (!hii || hii_parts == sim::HiiParts::kStringOnly ||
      hii->new_package_list_failure != EFI_SUCCESS) {
    Require(result.status == EFI_ABORTED && printed.empty() && !bios_called,
            "no message table: Aborted and nothing printed");
    return;
  }
  // What a message shows: nothing without the String protocol; the English
  // text or the lying text's own output; unknown when the database hands out
  // texts cut or overstated (then the console is not checked).
  const bool messages = hii_parts == sim::HiiParts::kBoth;
  bool console_known = !hii->unterminated_strings && hii->string_size_overstatement == 0;
  const auto message = [&](EFI_STRING_ID id, const std::u16string& argument) -> std::u16string {
    if (!messages) return u"";
    const auto lie = hii->lying_texts.find(id);
    if (lie != hii->lying_texts.end()) {
      for (const LyingText& text : kLyingTexts) {
        if (text.id == id && lie->second == text.text && text.shown != nullptr) {
          return Replace(text.shown, argument);
        }
      }
    }
    return Replace(kEnglish[id], argument);
  };

  EFI_STATUS status = EFI_SUCCESS;
  std::u16string shown;
  bool boots = false;
  const size_t count = counted_arguments.size();
  if (count != 2) {
    status = EFI_INVALID_PARAMETER;
    shown = message(count < 2 ? 2 : 3, u"");
  } else if (!bios) {
    status = EFI_UNSUPPORTED;
    shown = message(4, u"");
  } else if (bios->get_bbs_info_status != EFI_SUCCESS) {
    status = bios->get_bbs_info_status;
    shown = message(5, u"");
  } else {
    const size_t counted =
        bios->reported_count >= 0 ? static_cast<size_t>(bios->reported_count) : entries.size();
    const uint16_t type = KeywordType(counted_arguments[1]);
    bool found = false;
    for (size_t i = 0; i < counted && !bios->null_table; ++i) {
      found |= Eligible(priorities_before[i]) && entries[i].second == type;
    }
    if (bios->null_table && counted != 0) {
      status = EFI_NOT_FOUND;
      shown = message(5, u"");
    } else if (!found) {
      status = EFI_NOT_FOUND;
      shown = u"Didn't find the specified device.\r\n";
    } else {
      boots = true;
      status = bios->boot_status;
      std::u16string path_text = u"BBS-" + BbsName(type) + u"()";
      if (to_text) path_text = to_text->answer ? *to_text->answer : u"(null)";
      // The engine puts a carriage return before a bare line feed.
      if (path_text.find(u'\n') != std::u16string::npos) console_known = false;
      shown = message(6, path_text) + message(7, StatusName(status));
    }
  }
  if (result.status != status || (console_known && printed != shown)) {
    std::fprintf(stderr, "expected status %llx, got %llx; %zu arguments; console:\n",
                 static_cast<unsigned long long>(status),
                 static_cast<unsigned long long>(result.status), count);
    for (const std::u16string& text : {shown, printed}) {
      for (char16_t unit : text) std::fputc(unit < 0x80 ? static_cast<int>(unit) : '?', stderr);
      std::fputs("|\n", stderr);
    }
  }
  Require(result.status == status, "the exit status of the README's row");
  Require(bios_called == (count == 2 && bios != std::nullopt),
          "GetBbsInfo called for two arguments");
  Require(boots == (bios && bios->boot_calls == 1), "a boot call where the README has one");
  if (!boots && bios) Require(bios->boot_calls == 0, "no boot call");
  if (console_known) Require(printed == shown, "the text of the README's row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetProcessState();
  FuzzedDataProvider in(data, size);
  RunCommand(in);
  ResetProcessState();
  return 0;
}
