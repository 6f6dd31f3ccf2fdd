// Calls from several threads at once: every registration of the method table
// called from 8 threads over inputs cut from the fuzzers' corpora, each answer
// (result, exception, what the call left alive, whether it changed an
// argument) compared with the same call made alone; strings made on one
// thread used and released on others; the quoted-printable line length under
// threads; and the runtime's counts, which stay exact per thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "encodings/quoted_printable.h"
#include "platform/memory_blocks.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/test_heap.h"
#include "tests/support/zqt_process.h"
#include "tools/zqt/batch.h"
#include "tools/zqt/invocation.h"
#include "tools/zqt/plugin_loader.h"

namespace {

constexpr int kThreads = 8;
// Buffers beyond this are refused (the call gives its failure result, alone
// as under threads), so that a length argument never takes the machine's
// memory.
constexpr size_t kHeapLimit = size_t{1} << 20;

constexpr uint32_t kTags[] = {EncodingUTF8,  EncodingUTF16,         EncodingNone, EncodingMacRoman,
                              EncodingASCII, EncodingWindowsLatin1, EncodingUTF32};
constexpr int32_t kIntegers[] = {-1, 0, 1, 2, 3, 4, 5, 7, 8, 16, 40, 46, 63, 72, 76, 255, 256, 600, INT32_MIN};
constexpr double kDoubles[] = {0.0,      -0.0, 1.0, -1.5, 0.1, 1.0 / 3.0, 1234.5678, 1e-5, 1e20, 123456789012345.6,
                               2.5e-300, 1e300};
// The line lengths that the quoted-printable calls of the test store; a call
// that gives none (below 2) writes with one of them.
constexpr int32_t kStoredLineLengths[] = {40, 72, 76};

// Byte strings from the fuzzers' corpora, and pieces of them.
std::vector<std::string> CorpusTexts() {
  std::vector<std::string> texts = {"", "a", "Fish & Chips <b>caf\xC3\xA9</b>", "TRUE and FALSE", "=41=4a\r\n"};
  const std::filesystem::path corpus = std::filesystem::path(ZQT_SOURCE_DIR) / "fuzz" / "corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::mt19937 rng(11);
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > 2048) bytes.resize(2048);
    texts.push_back(bytes);
    if (bytes.size() > 4) {
      const size_t from = rng() % bytes.size();
      texts.push_back(bytes.substr(from, rng() % 200));
    }
  }
  return texts;
}

struct Value {
  bool nil = false;
  std::string bytes;
  uint32_t encoding = EncodingUTF8;
  int32_t integer = 0;
  bool boolean = false;
  double real = 0;
};

// One call: a registration and its arguments.
struct Case {
  size_t method = 0;
  std::vector<Value> values;
};

class Threads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::heap::ClearFailures();
    test::heap::RefuseAbove(kHeapLimit);
    REALPluginMain(&runtime::Resolve);
    plugin_ = zqt::Plugin::FromRegistrations(runtime::Registrations()).release();
    texts_ = new std::vector<std::string>(CorpusTexts());
  }
  static void TearDownTestSuite() { test::heap::ClearFailures(); }

  static const std::vector<zqt::Method>& Methods() { return plugin_->Methods(); }
  static const zqt::Method& MethodOf(const Case& c) { return Methods()[c.method]; }
  static const std::string& NameOf(const Case& c) { return MethodOf(c).declaration->name; }

  // A random call of registration `method`.
  static Case RandomCase(size_t method, std::mt19937& rng) {
    Case c{method, {}};
    const zqt::Declaration& d = *Methods()[method].declaration;
    for (size_t i = 0; i < d.parameters.size(); ++i) {
      Value v;
      switch (d.parameters[i].type) {
        case zqt::Type::kString:
          v.nil = rng() % 12 == 0;
          v.encoding = kTags[rng() % std::size(kTags)];
          if (!v.nil) v.bytes = (*texts_)[rng() % texts_->size()];
          break;
        case zqt::Type::kInteger: v.integer = kIntegers[rng() % std::size(kIntegers)]; break;
        case zqt::Type::kBoolean: v.boolean = rng() % 2; break;
        case zqt::Type::kDouble: v.real = kDoubles[rng() % std::size(kDoubles)]; break;
      }
      c.values.push_back(std::move(v));
    }
    // A line length that the encoder stores is one of a few, so that one
    // that gives none has a known set of answers.
    if (d.name == "EncodingToQuotedPrintableZQT" && c.values.size() == 2 && c.values[1].integer >= 2) {
      c.values[1].integer = kStoredLineLengths[rng() % std::size(kStoredLineLengths)];
    }
    return c;
  }

  // Whether the answer depends on what other calls do meanwhile: random
  // bytes (the C library's generator is shared), and the encoder that gives
  // no line length of its own.
  static bool DependsOnOthers(const Case& c) {
    if (NameOf(c) == "RandomBytesStringZQT") return true;
    return ReadsTheLineLength(c);
  }
  static bool ReadsTheLineLength(const Case& c) {
    return NameOf(c) == "EncodingToQuotedPrintableZQT" && c.values.size() == 2 && c.values[1].integer < 2;
  }

  // The arguments of `c` as host strings made on the calling thread (or, for
  // a string of `shared`, a new reference to the string made elsewhere).
  static void AddArguments(const Case& c, zqt::Arguments& arguments, const std::vector<REALstring>* shared) {
    const auto lock = reinterpret_cast<host_abi::LockStringFn>(runtime::Resolve("REALLockString"));
    for (size_t i = 0; i < c.values.size(); ++i) {
      const Value& v = c.values[i];
      switch (Methods()[c.method].declaration->parameters[i].type) {
        case zqt::Type::kString:
          if (v.nil) {
            arguments.AddString(nullptr);
          } else if (shared && (*shared)[i]) {
            lock((*shared)[i]);
            arguments.AddString((*shared)[i]);
          } else {
            arguments.AddString(runtime::NewString(v.bytes, v.encoding));
          }
          break;
        case zqt::Type::kInteger: arguments.AddInteger(v.integer); break;
        case zqt::Type::kBoolean: arguments.AddBoolean(v.boolean); break;
        case zqt::Type::kDouble: arguments.AddDouble(v.real); break;
      }
    }
  }

  // The answer line of one call, as zqt batch writes it.
  static std::string Answer(const Case& c, const std::vector<REALstring>* shared = nullptr) {
    zqt::Arguments arguments;
    AddArguments(c, arguments, shared);
    zqt::Outcome outcome = zqt::Invoke(MethodOf(c), arguments);
    // Another thread's reference to a shared argument comes and goes: its
    // count is not this call's to judge.
    if (shared) outcome.argumentsChanged = false;
    std::string line;
    zqt::AppendAnswer(line, outcome);
    return line;
  }

  // What random bytes must be whatever the generator gives: the length
  // asked for, the tag, the range of a text; nothing left alive.
  static bool RandomBytesAnswerHolds(const Case& c, const std::string& answer) {
    zqt::Arguments arguments;
    AddArguments(c, arguments, nullptr);
    const zqt::Outcome o = zqt::Invoke(MethodOf(c), arguments);
    if (o.leaked != 0 || o.exception || o.argumentsChanged) return false;
    const auto& r = std::get<zqt::StringResult>(o.result);
    const int32_t length = c.values[0].integer;
    if (length < 1 || static_cast<size_t>(length) > kHeapLimit) return r.nil;
    if (r.nil || r.bytes.size() != static_cast<size_t>(length)) return false;
    if (r.encoding != (c.values[1].boolean ? EncodingASCII : EncodingNone)) return false;
    if (c.values[1].boolean) {
      for (unsigned char b : r.bytes) {
        if (b < 32 || b > 127) return false;
      }
    }
    return !answer.empty();
  }

  // The answers that `c` may give: the one it gives alone, or, for an
  // encoder that gives no line length, the one for each length stored.
  static std::vector<std::string> AnswersAlone(const Case& c) {
    if (!ReadsTheLineLength(c)) return {Answer(c)};
    std::vector<std::string> answers;
    for (int32_t lineLen : kStoredLineLengths) {
      Case setter = c;
      setter.values[1].integer = lineLen;
      Answer(setter);  // stores it
      answers.push_back(Answer(c));
    }
    return answers;
  }

  static zqt::Plugin* plugin_;
  static std::vector<std::string>* texts_;
};

zqt::Plugin* Threads::plugin_ = nullptr;
std::vector<std::string>* Threads::texts_ = nullptr;

// Every registration, called on 8 threads at once, gives what it gives alone:
// the answers of the calls made alone first are then asked again, in random
// order, on every thread. The host's three roads to a string's contents are
// each taken once.
TEST_F(Threads, EveryRegistrationAnswersAsItDoesAlone) {
  for (int road = 0; road < 3; ++road) {
    SCOPED_TRACE("road " + std::to_string(road));
    runtime::testing::ResetControls();
    if (road == 1) runtime::testing::SetUnavailable("PluginGetStringData");
    if (road == 2) runtime::testing::SetHostVersion(std::nullopt);
    REALPluginMain(&runtime::Resolve);

    std::mt19937 rng(17 + road);
    std::vector<Case> cases;
    for (size_t m = 0; m < Methods().size(); ++m) {
      for (int k = 0; k < 12; ++k) cases.push_back(RandomCase(m, rng));
    }
    std::vector<std::vector<std::string>> alone;
    for (const Case& c : cases) alone.push_back(AnswersAlone(c));

    const runtime::LiveCounts liveBefore = runtime::Live();
    const int64_t blocksBefore = memory_blocks::LiveBlocks();
    std::atomic<int> mismatches{0};
    std::vector<std::string> firstMismatch(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 order(100 * road + t);
        for (int i = 0; i < 4000; ++i) {
          const size_t k = order() % cases.size();
          const Case& c = cases[k];
          const std::string answer = Answer(c);
          const bool holds = NameOf(c) == "RandomBytesStringZQT"
                                 ? RandomBytesAnswerHolds(c, answer)
                                 : std::find(alone[k].begin(), alone[k].end(), answer) != alone[k].end();
          if (!holds && mismatches.fetch_add(1) == 0) {
            firstMismatch[t] =
                MethodOf(c).declarationText + "\n  under threads: " + answer + "  alone:         " + alone[k][0];
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0) << [&] {
      std::string all;
      for (const std::string& m : firstMismatch) all += m;
      return all;
    }();
    EXPECT_EQ(runtime::Live(), liveBefore);
    EXPECT_EQ(memory_blocks::LiveBlocks(), blocksBefore);
    EXPECT_EQ(test::heap::Live(), 0);
  }
  runtime::testing::ResetControls();
  REALPluginMain(&runtime::Resolve);
}

// Arguments made on the main thread and used by every thread at once, each
// taking and dropping its own reference around its calls: the answers stay
// those of the calls made alone, and every reference goes back.
TEST_F(Threads, StringsMadeOnOneThreadServeCallsOnAll) {
  runtime::testing::ResetControls();
  REALPluginMain(&runtime::Resolve);
  std::mt19937 rng(23);
  std::vector<Case> cases;
  std::vector<std::vector<REALstring>> shared;
  std::vector<std::string> alone;
  for (size_t m = 0; m < Methods().size(); ++m) {
    for (int k = 0; k < 4; ++k) {
      Case c = RandomCase(m, rng);
      if (DependsOnOthers(c)) continue;
      std::vector<REALstring> strings;
      for (const Value& v : c.values) {
        strings.push_back(v.nil || v.bytes.empty() ? nullptr : runtime::NewString(v.bytes, v.encoding));
      }
      alone.push_back(Answer(c, &strings));
      cases.push_back(std::move(c));
      shared.push_back(std::move(strings));
    }
  }
  std::vector<std::vector<int32_t>> references;
  for (const auto& strings : shared) {
    std::vector<int32_t> counts;
    for (REALstring s : strings) counts.push_back(s ? runtime::testing::FingerprintOf(s).references : 0);
    references.push_back(counts);
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 order(300 + t);
      for (int i = 0; i < 400; ++i) {
        const size_t k = order() % cases.size();
        if (Answer(cases[k], &shared[k]) != alone[k]) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (size_t k = 0; k < shared.size(); ++k) {
    for (size_t i = 0; i < shared[k].size(); ++i) {
      if (!shared[k][i]) continue;
      EXPECT_EQ(runtime::testing::FingerprintOf(shared[k][i]).references, references[k][i]);
      runtime::Release(shared[k][i]);
    }
  }
}

// A string's last reference dropped on another thread than the one that made
// it (and the one that made it still making others, or ended): nothing stays
// alive, and the counts of each thread add up.
TEST_F(Threads, AStringReleasedOnAnotherThreadIsFreed) {
  const runtime::LiveCounts before = runtime::Live();
  const auto lock = reinterpret_cast<host_abi::LockStringFn>(runtime::Resolve("REALLockString"));
  const auto unlock = reinterpret_cast<host_abi::UnlockStringFn>(runtime::Resolve("REALUnlockString"));
  constexpr int kStrings = 2000;
  std::vector<REALstring> strings;
  for (int i = 0; i < kStrings; ++i) strings.push_back(runtime::NewString("text " + std::to_string(i), EncodingUTF8));
  // Half get a second reference of the making thread, which another thread
  // drops: the count the making thread keeps must be merged with the other's.
  for (int i = 0; i < kStrings; i += 2) lock(strings[i]);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kStrings; i += 4) {
        lock(strings[i]);
        EXPECT_EQ(runtime::ByteString(strings[i]), "text " + std::to_string(i));
        unlock(strings[i]);
        if (i % 2 == 0) unlock(strings[i]);
      }
    });
  }
  // The making thread keeps making and releasing its own meanwhile, which is
  // when it frees what the others handed back.
  for (int i = 0; i < 20000; ++i) runtime::Release(runtime::NewString("own", EncodingUTF8));
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(runtime::Live().strings, before.strings + kStrings);
  for (REALstring s : strings) runtime::Release(s);
  EXPECT_EQ(runtime::Live(), before);

  // Strings made on a thread that has ended, released here.
  std::vector<REALstring> orphans;
  std::thread maker([&] {
    for (int i = 0; i < 100; ++i) orphans.push_back(runtime::NewString("orphan", EncodingUTF8));
  });
  maker.join();
  EXPECT_EQ(runtime::Live().strings, before.strings + 100);
  for (REALstring s : orphans) {
    EXPECT_EQ(runtime::ByteString(s), "orphan");
    runtime::Release(s);
  }
  EXPECT_EQ(runtime::Live(), before);
}

// The balance of a thread moves only with what that thread makes and
// releases, whatever the others do meanwhile, so that a call's accounting
// holds on every thread.
TEST_F(Threads, EachThreadsBalanceIsItsOwn) {
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) runtime::Release(runtime::NewString("churn", EncodingUTF8));
  });
  const runtime::LiveCounts start = runtime::ThreadBalance();
  for (int i = 0; i < 20000; ++i) {
    REALstring s = runtime::NewString("mine", EncodingUTF8);
    ASSERT_EQ(runtime::ThreadBalance().strings, start.strings + 1);
    runtime::Release(s);
    ASSERT_EQ(runtime::ThreadBalance(), start);
  }
  stop = true;
  churn.join();
}

// A quoted-printable call that gives a line length writes with its own, while
// other threads store others; one that gives none writes with one of those
// stored.
TEST_F(Threads, AGivenLineLengthHoldsWhileOtherThreadsStoreOthers) {
  const std::string text(300, 'x');
  auto encode = [&](int32_t lineLen) {
    REALstring s = runtime::NewString(text, EncodingUTF8);
    REALstring r = EncodingToQuotedPrintable2(s, lineLen);
    std::string bytes = runtime::ByteString(r);
    runtime::Release(r);
    runtime::Release(s);
    return bytes;
  };
  std::vector<std::string> expected;
  for (int32_t lineLen : kStoredLineLengths) expected.push_back(encode(lineLen));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const size_t which = (t + i) % std::size(kStoredLineLengths);
        if (t % 2 == 0) {
          if (encode(kStoredLineLengths[which]) != expected[which]) wrong.fetch_add(1);
        } else if (std::find(expected.begin(), expected.end(), encode(0)) == expected.end()) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  encode(72);
}

// ---- zqt batch --jobs against --jobs 1 ----------------------------------------------

std::string HexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Requests for every registration but the random bytes (whose answers are
// the generator's): arguments cut from the fuzzers' corpora with every tag,
// nil, the numbers that reach the edges, line lengths that change; then the
// fuzzers' request lines as they are.
std::string OracleRequests(const std::vector<zqt::Method>& methods, size_t count) {
  using nlohmann::json;
  const std::vector<std::string> texts = CorpusTexts();
  const char* kTagNames[] = {"UTF8", "UTF16", "None", "MacRoman", "ASCII", "WindowsLatin1", "UTF32"};
  std::mt19937 rng(29);
  std::string input;
  for (size_t i = 0; i < count; ++i) {
    const zqt::Method& m = methods[rng() % methods.size()];
    if (m.declaration->name == "RandomBytesStringZQT") continue;
    json args = json::array();
    for (const zqt::Parameter& p : m.declaration->parameters) {
      switch (p.type) {
        case zqt::Type::kString:
          if (rng() % 12 == 0) {
            args.push_back(nullptr);
          } else {
            args.push_back({{"hex", HexOf(texts[rng() % texts.size()])}, {"enc", kTagNames[rng() % 7]}});
          }
          break;
        case zqt::Type::kInteger: args.push_back(kIntegers[rng() % std::size(kIntegers)]); break;
        case zqt::Type::kBoolean: args.push_back(rng() % 2 == 0); break;
        case zqt::Type::kDouble: args.push_back(kDoubles[rng() % std::size(kDoubles)]); break;
      }
    }
    input += json{{"method", m.declaration->name}, {"args", args}}.dump() + "\n";
  }
  const std::filesystem::path seeds = std::filesystem::path(ZQT_SOURCE_DIR) / "fuzz" / "corpus" / "batch_requests";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    input += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!input.empty() && input.back() != '\n') input += '\n';
  }
  return input;
}

// The same answers, byte for byte and in order, and the same warnings, on
// 8 threads as on one, on each of the host's roads.
TEST_F(Threads, ZqtBatchAnswersOnEightThreadsAsOnOne) {
  const std::string input = OracleRequests(Methods(), 6000);
  for (const std::vector<std::string>& road :
       std::vector<std::vector<std::string>>{{}, {"--host-version", "0"}, {"--without", "PluginGetStringData"}}) {
    std::vector<std::string> one = {"batch", "--jobs", "1"};
    std::vector<std::string> eight = {"batch", "--jobs", "8"};
    one.insert(one.end(), road.begin(), road.end());
    eight.insert(eight.end(), road.begin(), road.end());
    const test::ProcessRun single = test::RunZqt(one, input);
    const test::ProcessRun several = test::RunZqt(eight, input);
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(several.status, 0) << several.err;
    EXPECT_EQ(std::count(single.out.begin(), single.out.end(), '\n'), std::count(input.begin(), input.end(), '\n'));
    EXPECT_TRUE(several.out == single.out) << "the answers differ on the road" << (road.empty() ? "" : " " + road[0]);
    EXPECT_EQ(several.err, single.err);
  }
}

}  // namespace
