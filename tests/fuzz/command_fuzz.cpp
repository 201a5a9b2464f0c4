// The whole command on the simulated firmware, with every answer the
// firmware and the shell give drawn from the input: the argument vector and
// its holes, the BBS table and its count, the language variables, the HII
// texts, the converter's text, the collation languages, lookups that fail or
// give null interfaces, sizes that overstate, "too small" for ever, and one
// allocation that fails. Every run must end without touching memory it was
// not given, free only what it owns, leave behind only the shell's blocks
// and never write the record of today's shell.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "print/renderers.h"
#include "runtime/collation.h"
#include "strings/message_table.h"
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
  MessageTable = {};
  HiiProtocols = {};
  CommandHiiHandle = nullptr;
  GuidNameLookup = nullptr;
  CurrentCollation = &FallbackCollation;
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
  const int own_mode = in.ConsumeIntegralInRange(0, 5);
  if (own_mode != 0) {
    firmware.Install(image, SHELL_ENVIRONMENT_PROTOCOL_GUID, own_mode == 1 ? nullptr : own.get());
  }
  if (in.ConsumeBool()) {
    firmware.Install(firmware.NewHandle(), SHELL_ENVIRONMENT_PROTOCOL_GUID,
                     in.ConsumeIntegralInRange(0, 3) == 0 ? nullptr : other.get());
  }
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
    if (in.ConsumeIntegralInRange(0, 15) == 0) parameters->DropVector();
  }

  // The HII database and how its String protocol answers.
  static const sim::HiiParts parts[] = {sim::HiiParts::kBoth, sim::HiiParts::kBoth,
                                        sim::HiiParts::kDatabaseOnly, sim::HiiParts::kStringOnly};
  std::optional<sim::HiiDatabase> hii;
  if (in.ConsumeIntegralInRange(0, 7) != 0) {
    hii.emplace(firmware, Pick(in, parts));
    static const EFI_STATUS failures[] = {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS,
                                          EFI_OUT_OF_RESOURCES};
    hii->new_package_list_failure = Pick(in, failures);
    hii->unterminated_strings = in.ConsumeBool();
    static const UINTN overstatements[] = {0, 0, 2, 8, 100000};
    hii->string_size_overstatement = Pick(in, overstatements);
    if (in.ConsumeBool()) hii->size_on_failure = in.ConsumeIntegralInRange<UINTN>(0, 100000);
  } else if (in.ConsumeBool()) {
    firmware.Install(firmware.NewHandle(), EFI_HII_DATABASE_PROTOCOL_GUID, nullptr);
  }

  // The Legacy BIOS protocol and its BBS table: missing, null or real.
  std::vector<std::pair<uint16_t, uint16_t>> entries(in.ConsumeIntegralInRange<size_t>(0, 24));
  static const uint16_t priorities[] = {0, 1, 2, 3, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF};
  static const uint16_t types[] = {1, 2, 3, 4, 5, 6, 0x80, 0xFF};
  for (auto& [priority, type] : entries) {
    priority = in.ConsumeBool() ? Pick(in, priorities) : in.ConsumeIntegral<uint16_t>();
    type = in.ConsumeBool() ? Pick(in, types) : in.ConsumeIntegral<uint16_t>();
  }
  std::optional<sim::LegacyBios> bios;
  const int bios_mode = in.ConsumeIntegralInRange(0, 7);
  if (bios_mode == 1) {
    firmware.Install(firmware.NewHandle(), EFI_LEGACY_BIOS_PROTOCOL_GUID, nullptr);
  } else if (bios_mode != 0) {
    bios.emplace(firmware, entries);
    static const EFI_STATUS statuses[] = {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_NOT_READY,
                                          EFI_DEVICE_ERROR};
    bios->get_bbs_info_status = Pick(in, statuses);
    bios->null_table = in.ConsumeIntegralInRange(0, 5) == 0;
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
  firmware.FailAllocation(in.ConsumeIntegralInRange(0, 40));

  firmware.Run([&] { return EfiMain(image, firmware.system_table()); });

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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetProcessState();
  FuzzedDataProvider in(data, size);
  RunCommand(in);
  ResetProcessState();
  return 0;
}
