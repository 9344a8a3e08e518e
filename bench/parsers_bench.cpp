// Every reader of files and records that a person or another program may make large, at
// two sizes a factor 10 apart, each beside a bare pass over the same bytes (reading them
// from the file, or scanning them in memory). A reader whose time grows by about 10 from
// the small size to the large one is linear; the "BigO" line of each family says the same.
// Every run checks that the reader got to the end of its input.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "IniReader.h"
#include "TempMachine.h"
#include "log_text_reader.h"
#include "nxwin/machine.h"
#include "nxwin/profile_strings.h"
#include "nxwin/text.h"
#include "reg_file_parser.h"
#include "security_model.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bare baseline of the file readers: the file's bytes read in and scanned for line ends.
std::size_t readAndCountLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (const char* p = bytes.data(); (p = static_cast<const char*>(
                                          std::memchr(p, '\n', bytes.data() + bytes.size() - p)));
       ++p)
    ++lines;
  return lines;
}

void fileBaseline(benchmark::State& state, const fs::path& path, std::size_t lines) {
  for (auto _ : state) {
    if (readAndCountLines(path) != lines) {
      state.SkipWithError("the baseline did not read the whole file");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(path)));
}

// log.ini made of one line of `bytes` characters (as a person or program might leave it),
// then a section the reader must still reach.
std::string oneLongLineIni(std::size_t bytes) {
  return "[Config]\r\nnote=" + std::string(bytes, 'x') + "\r\n[Tail]\r\nlast=1\r\n";
}

void BM_IniReader_OneLongLine(benchmark::State& state) {
  nx::test::TempMachine machine;
  writeFile(machine.driveC() / "log.ini", oneLongLineIni(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    Granite::CObfuscatedIniReader reader;
    std::map<std::u16string, std::u16string> tail;
    if (!reader.Load(u"C:\\log.ini") || !reader.GetSectionValues(u"Tail", tail) ||
        tail[u"last"] != u"1") {
      state.SkipWithError("the reader did not reach the end of the file");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Baseline_IniFile(benchmark::State& state) {
  nx::test::TempMachine machine;
  writeFile(machine.driveC() / "log.ini", oneLongLineIni(static_cast<std::size_t>(state.range(0))));
  fileBaseline(state, machine.driveC() / "log.ini", 4);
}

// A profile file of `lines` key lines in one section; the last key is asked for.
std::string profileFile(std::size_t lines) {
  std::string text = "[Main]\r\n";
  for (std::size_t i = 0; i < lines; ++i) text += "key" + std::to_string(i) + "=value\r\n";
  return text;
}

void BM_GetPrivateProfileString_LastKey(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto lines = static_cast<std::size_t>(state.range(0));
  writeFile(machine.driveC() / "big.ini", profileFile(lines));
  const std::u16string key = u"key" + nx::text::fromUtf8(std::to_string(lines - 1));
  for (auto _ : state) {
    char16_t buffer[32];
    const DWORD n = GetPrivateProfileStringW(u"Main", key.c_str(), u"", buffer, 32, u"C:\\big.ini");
    if (std::u16string(buffer, n) != u"value") {
      state.SkipWithError("the last key was not found");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
}

void BM_Baseline_ProfileFile(benchmark::State& state) {
  nx::test::TempMachine machine;
  const auto lines = static_cast<std::size_t>(state.range(0));
  writeFile(machine.driveC() / "big.ini", profileFile(lines));
  fileBaseline(state, machine.driveC() / "big.ini", lines + 1);
}

// A .reg file with one hex value continued over `lines` lines of 25 bytes each.
std::string continuedRegFile(std::size_t lines) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big]\r\n"
                     "\"blob\"=hex:";
  for (std::size_t i = 0; i < lines; ++i)
    text += "00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,\\\r\n  ";
  return text + "ff\r\n";
}

void BM_RegFileParser_ContinuationLines(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  const std::string file = continuedRegFile(lines);
  for (auto _ : state) {
    const auto script = nx::tools::parseRegFile(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(file.data()), file.size()));
    if (script.changes.size() != 2 || script.changes[1].value.data.size() != lines * 25 + 1) {
      state.SkipWithError("the value was not read whole");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// The bare baseline in memory: the bytes widened to UTF-16 and scanned for backslashes.
void BM_Baseline_RegFileBytes(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  const std::string file = continuedRegFile(lines);
  for (auto _ : state) {
    const std::u16string wide(file.begin(), file.end());
    std::size_t backslashes = 0;
    for (char16_t c : wide) backslashes += c == u'\\';
    if (backslashes != lines + 2) {  // and the two of the key path
      state.SkipWithError("the baseline did not scan the whole text");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// A machine.profile of `lines` lines, the last of which sets the code page.
std::string machineProfile(std::size_t lines) {
  std::string text = "name=win7sp1\n";
  for (std::size_t i = 1; i + 1 < lines; ++i) text += "# note " + std::to_string(i) + "\n";
  return text + "ansiCodePage=1251\n";
}

void BM_MachineProfile_Parse(benchmark::State& state) {
  const std::string text = machineProfile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const auto profile = nx::machine::parseProfile(text);
    if (profile.ansiCodePage != 1251 || profile.buildNumber != 7601) {
      state.SkipWithError("the profile was not read whole");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Baseline_MachineProfileBytes(benchmark::State& state) {
  const std::string text = machineProfile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    benchmark::DoNotOptimize(lines);
    if (lines != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the baseline did not scan the whole text");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// UTF-16LE log text of `bytes` bytes in lines of 64 characters.
std::string logText(std::size_t bytes) {
  std::string out;
  const std::u16string line = std::u16string(62, u'r') + u"\r\n";
  while (out.size() < bytes)
    for (char16_t c : line) out.append({static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)});
  return out;
}

void BM_LogTextReader_Decode(benchmark::State& state) {
  const std::string bytes = logText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const auto text = nx::tools::decodeLogText(bytes, false);
    if (text.bytesUsed != bytes.size() || text.utf8.size() != bytes.size() / 128 * 63) {
      state.SkipWithError("the log text was not decoded whole");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The bare baseline: the same bytes copied into UTF-16 code units.
void BM_Baseline_LogTextCopy(benchmark::State& state) {
  const std::string bytes = logText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(units.data());
    if (units.back() != u'\n') {
      state.SkipWithError("the baseline did not copy the whole text");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A stored descriptor whose DACL holds `aces` ACEs (an ACL holds at most 64 KB of them).
nx::security::Bytes descriptorWithAces(std::size_t aces) {
  nx::security::Descriptor d;
  d.control = SE_DACL_PRESENT;
  d.owner = nx::security::makeSid(SECURITY_NT_AUTHORITY, {18});
  nx::security::Acl acl;
  for (std::size_t i = 0; i < aces; ++i)
    acl.aces.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, 0x20019,
                        nx::security::makeSid(SECURITY_NT_AUTHORITY, {21, static_cast<DWORD>(i)})});
  d.dacl = acl;
  return nx::security::toSelfRelative(d);
}

void BM_StoredDescriptor_Parse(benchmark::State& state) {
  const auto aces = static_cast<std::size_t>(state.range(0));
  const auto block = descriptorWithAces(aces);
  for (auto _ : state) {
    const auto d = nx::security::parseDescriptor(block.data(), block.size());
    if (!d || !d->dacl || d->dacl->aces.size() != aces) {
      state.SkipWithError("the descriptor was not read whole");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void BM_Baseline_StoredDescriptorCopy(benchmark::State& state) {
  const auto block = descriptorWithAces(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    nx::security::Bytes copy(block);
    benchmark::DoNotOptimize(copy.data());
    if (copy.size() != block.size()) {
      state.SkipWithError("the baseline did not copy the whole block");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

}  // namespace

BENCHMARK(BM_IniReader_OneLongLine)->Arg(1'000'000)->Arg(10'000'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_IniFile)->Arg(1'000'000)->Arg(10'000'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetPrivateProfileString_LastKey)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ProfileFile)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegFileParser_ContinuationLines)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_RegFileBytes)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineProfile_Parse)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_MachineProfileBytes)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogTextReader_Decode)->Arg(100'000)->Arg(1'000'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_LogTextCopy)->Arg(100'000)->Arg(1'000'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoredDescriptor_Parse)->Arg(200)->Arg(2'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_StoredDescriptorCopy)->Arg(200)->Arg(2'000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
