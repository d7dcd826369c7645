// The dispatch of records to outputs: thresholds, one rendering per layout,
// the groups of outputs, the console's order, failures, batches of other
// threads' records, and files kept open across a new list of outputs.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisklog/formatter.h"
#include "brisklog/outputs.h"
#include "brisklog/record.h"
#include "test_support.h"

namespace {

using brisklog::console_stream;
using brisklog::layout_id;
using brisklog::level;
using brisklog::output_group;
using brisklog::output_options;
using brisklog::output_report;
using brisklog::output_set;
using brisklog::record;

// An output that keeps what it is given, and fails with `error` (and a
// rotation with `rotate_error`) at its `fail_at`-th write, from 1.
struct test_output final : brisklog::output {
  struct line {
    std::string text;
    // The address of the text as it was passed in, kept to see whether two outputs got the same
    // rendering. It is only compared: the bytes behind it are not owned here, and text holds the
    // copy.
    const char* data;
    std::size_t tag;
  };
  test_output(layout_id layout, level threshold, bool main_thread = false)
      : output(layout, threshold), main_thread(main_thread) {}

  // This answer puts the output in the main_thread or the any_thread group, so one class can play
  // both parts.
  bool needs_main_thread() const noexcept override { return main_thread; }

  brisklog::write_status write(const record&, std::string_view text,
                               std::size_t tag,
                               brisklog::write_target&) override {
    // Recorded before the failure check, so a write that fails counts as a line too.
    lines.push_back({std::string(text), text.data(), tag});
    // The size is at least 1 here, so the default fail_at of 0 matches no write. With error 0 and
    // rotate_error set, the status reports a failed rotation but a good write.
    if (static_cast<int>(lines.size()) == fail_at) return {error, rotate_error};
    return {};
  }
  brisklog::write_status add_to_batch(const record&, std::string_view text,
                                      brisklog::write_target&) override {
    batch += text;
    return {};
  }
  brisklog::write_status flush_batch() override {
    // An empty batch leaves no entry, so the size of batches counts the flushes that had text to
    // write.
    if (!batch.empty()) batches.push_back(std::move(batch));
    // A moved-from string has an unspecified value, so it is cleared before the next batch is
    // appended to it.
    batch.clear();
    return {};
  }

  bool main_thread;
  int fail_at = 0;
  int error = 0;
  int rotate_error = 0;
  std::vector<line> lines;
  std::string batch;
  std::vector<std::string> batches;
};

// The record made by at() points to this header, so the fixture must outlive its records.
struct fixture {
  brisklog::formatter header{true, true, false, brisklog::time_precision::ms,
                             "app"};
  record at(level severity, std::string_view message) {
    // The time is 2024-05-01 13:45:07.123 UTC, and the header above is set to UTC. The expected
    // lines therefore do not depend on the zone of the machine.
    const brisklog::log_time t{std::chrono::seconds(1714571107) +
                               std::chrono::milliseconds(123)};
    return {severity, t, 0, "app", message, {}, &header};
  }
};

// A layout registered here as a layout's own header registers it: the
// message alone.
class message_layout final : public brisklog::layout {
 public:
  // Returning no_tag says that the line has no level tag to point at. The text layout gives the
  // position of its tag, header.level_pos, instead.
  std::size_t append(const record& r, brisklog::line_buffer& out) override {
    out.append(r.message);
    out.push_back('\n');
    return brisklog::no_tag;
  }
};
// Constructing this object at namespace scope is all the registration there is: the tests find the
// layout by its name with no further call.
const brisklog::layout_kind message_layout_kind{
    "message only", brisklog::make_layout<message_layout>};

// Outputs made here, with pointers kept to look at them afterwards.
template <typename... Outputs>
std::vector<test_output*> assign(output_set& set, output_report& report,
                                 std::unique_ptr<Outputs>... outputs) {
  // The raw pointers are taken before the moves below, which leave the unique_ptrs null.
  // Afterwards the set owns the outputs, so the pointers are good only while it keeps them.
  std::vector<test_output*> kept{outputs.get()...};
  std::vector<std::unique_ptr<brisklog::output>> list;
  (list.push_back(std::move(outputs)), ...);
  // Positions in the report follow the order of the arguments, and so do the indexes of the
  // returned pointers.
  set.assign(std::move(list), report);
  return kept;
}

TEST(Outputs, EachLayoutIsRenderedOnceAndEachThresholdIsTheOutputsOwn) {
  fixture f;
  output_set set;
  output_report report;
  const auto o = assign(
      set, report,
      std::make_unique<test_output>(brisklog::text_layout_kind.id,
                                    level::trace),
      std::make_unique<test_output>(brisklog::text_layout_kind.id, level::warn),
      std::make_unique<test_output>(brisklog::json_layout_kind.id,
                                    level::trace),
      std::make_unique<test_output>(brisklog::syslog_text_layout_kind.id,
                                    level::trace));
  set.write(f.at(level::info, "m"), report);
  set.write(f.at(level::error, "e"), report);
  EXPECT_TRUE(report.empty());

  ASSERT_EQ(o[0]->lines.size(), 2u);
  ASSERT_EQ(o[1]->lines.size(), 1u);  // info is below warn
  EXPECT_EQ(o[0]->lines[0].text, "[2024-05-01 13:45:07.123] [app] [INF] m\r\n");
  // The tag is the offset of the level tag within the line, which the formatter knows from its
  // header.
  EXPECT_EQ(o[0]->lines[0].tag, f.header.level_pos);
  // The same bytes for both text outputs: rendered once.
  EXPECT_EQ(o[1]->lines[0].data, o[0]->lines[1].data);
  EXPECT_EQ(o[1]->lines[0].text, o[0]->lines[1].text);
  EXPECT_EQ(o[2]->lines[0].text,
            R"({"time":"2024-05-01T13:45:07.123Z","level":"info",)"
            R"("logger":"app","msg":"m"})"
            "\n");
  EXPECT_EQ(o[2]->lines[0].tag, brisklog::no_tag);
  // The syslog text has neither time, level nor line end, just the name and the message.
  EXPECT_EQ(o[3]->lines[1].text, "[app] e");
}

TEST(Outputs, ALayoutIsNamedByItsRegistrationAlone) {
  fixture f;
  EXPECT_EQ(brisklog::find_layout("message only", 0), message_layout_kind.id);
  EXPECT_EQ(brisklog::find_layout("json", 0), brisklog::json_layout_kind.id);
  // The second argument is the id to return when no layout has the name. The two calls above pass
  // 0 to show that they found theirs.
  EXPECT_EQ(brisklog::find_layout("no such", brisklog::text_layout_kind.id),
            brisklog::text_layout_kind.id);

  // Outputs made from their options: standard error in the registered
  // layout, standard output in an unknown one (text).
  output_options err, out;
  err.set_text("kind", "stderr");
  err.set_text("layout", "message only");
  out.set_text("kind", "stdout");
  out.set_text("layout", "no such");
  output_set set;
  output_report report;
  // This form of assign makes the outputs from options, where the helper above hands over finished
  // ones.
  set.assign({err, out}, report);
  const brisklog::console_writes console =
      set.write(f.at(level::info, "m"), report);
  ASSERT_EQ(console.count, 2);
  // An item is a pointer and a size, so the view is built from both and does not rely on a
  // terminating NUL.
  EXPECT_EQ(std::string_view(console.items[0].data, console.items[0].size),
            "m\n");
  EXPECT_EQ(std::string_view(console.items[1].data, console.items[1].size),
            "[2024-05-01 13:45:07.123] [app] [INF] m\r\n");
}

TEST(Outputs, AGroupReachesItsOutputsOnly) {
  fixture f;
  const struct {
    output_group group;
    // The number of lines that each of the two outputs should get from one record.
    std::size_t any_thread, main_thread;
  } cases[] = {{output_group::all, 1, 1},
               {output_group::any_thread, 1, 0},
               {output_group::main_thread, 0, 1}};
  for (const auto& c : cases) {
    output_set set;
    output_report report;
    const auto o =
        assign(set, report,
               std::make_unique<test_output>(brisklog::text_layout_kind.id,
                                             level::trace),
               std::make_unique<test_output>(brisklog::text_layout_kind.id,
                                             level::trace, true));
    EXPECT_TRUE(set.has_any_thread());
    EXPECT_TRUE(set.has_main_thread());
    // The group narrows this one call. The set still holds both outputs, as the two checks before
    // it show.
    set.write(f.at(level::info, "m"), report, c.group);
    EXPECT_EQ(o[0]->lines.size(), c.any_thread);
    EXPECT_EQ(o[1]->lines.size(), c.main_thread);
  }
}

TEST(Outputs, FailuresAreReportedByPositionAndAFailedOutputIsSkipped) {
  fixture f;
  output_set set;
  output_report report;
  auto failing = std::make_unique<test_output>(brisklog::text_layout_kind.id,
                                               level::trace);
  failing->fail_at = 1;
  // This output fails the write itself, the other one below only its rotation. Both do so at their
  // first write.
  failing->error = EIO;
  auto rotating = std::make_unique<test_output>(brisklog::text_layout_kind.id,
                                                level::trace);
  rotating->fail_at = 1;
  rotating->rotate_error = EACCES;
  const auto o = assign(set, report, std::move(failing), std::move(rotating));
  set.write(f.at(level::info, "a"), report);
  set.write(f.at(level::info, "b"), report);
  // Two records were written but there is one entry for each output: the first is skipped after
  // its failure, and the second fails only once.
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].position, 0);
  EXPECT_EQ(report.failed[0].error, EIO);
  ASSERT_EQ(report.rotations.size(), 1u);
  EXPECT_EQ(report.rotations[0].position, 1);
  EXPECT_EQ(report.rotations[0].error, EACCES);
  EXPECT_EQ(o[0]->lines.size(), 1u);  // not written after it failed
  EXPECT_EQ(o[1]->lines.size(), 2u);  // a failed rotation goes on
}

TEST(Outputs, ConsoleWritesComeErrorFirstAndConnectionsCollectText) {
  fixture f;
  output_set set;
  output_report report;
  // Before any assign, and after clear(): standard output, as text.
  for (int cleared = 0; cleared < 2; ++cleared) {
    // A set without outputs of its own still gives the caller one console write, so records are
    // not lost before a configuration arrives.
    const brisklog::console_writes only =
        set.write(f.at(level::trace, "t"), report);
    ASSERT_EQ(only.count, 1);
    EXPECT_EQ(only.items[0].stream, console_stream::out);
    EXPECT_EQ(only.items[0].tag, f.header.level_pos);
    EXPECT_EQ(std::string(only.items[0].data, only.items[0].size),
              "[2024-05-01 13:45:07.123] [app] [TRC] t\r\n");
    set.clear();
  }
  std::vector<output_options> specs(4);
  specs[0].set_text("kind", "stdout");
  specs[1].set_text("kind", "connection");
  specs[2].set_text("kind", "stderr");
  specs[2].set_text("layout", "json");
  specs[3].set_text("kind", "connection");
  // Numeric options are set as double, so the level needs the cast.
  specs[3].set_number("level", static_cast<double>(level::error));
  set.assign(specs, report);
  // Console and connection outputs do not count as any_thread ones.
  EXPECT_FALSE(set.has_any_thread());
  set.write(f.at(level::info, "a"), report);
  // console describes this call alone, while the report goes on collecting. That is why the
  // connection's text below has both records and the console's has only "b".
  const brisklog::console_writes console =
      set.write(f.at(level::info, "b"), report);
  ASSERT_EQ(console.count, 2);
  // Standard error comes first although it stands at position 2, after standard output at 0. The
  // position is kept in the item, so the caller can still tell which output it belongs to.
  EXPECT_EQ(console.items[0].stream, console_stream::err);
  EXPECT_EQ(console.items[0].position, 2);
  EXPECT_EQ(console.items[0].tag, brisklog::no_tag);
  EXPECT_EQ(console.items[1].stream, console_stream::out);
  EXPECT_EQ(console.items[1].position, 0);
  EXPECT_EQ(std::string(console.items[1].data, console.items[1].size),
            "[2024-05-01 13:45:07.123] [app] [INF] b\r\n");
  // Text by position; the connection below its threshold has none.
  ASSERT_GE(report.text.size(), 2u);
  EXPECT_EQ(report.text[1],
            "[2024-05-01 13:45:07.123] [app] [INF] a\r\n"
            "[2024-05-01 13:45:07.123] [app] [INF] b\r\n");
  EXPECT_EQ(report.has_text[0], 0);
  EXPECT_EQ(report.has_text[1], 1);
  EXPECT_TRUE(report.has_text.size() < 4 || report.has_text[3] == 0);
  // Collected text alone makes a report non-empty. A caller that takes empty() to mean no failures
  // would be wrong here.
  EXPECT_FALSE(report.empty());
  report.clear();
  EXPECT_TRUE(report.empty());
}

TEST(Outputs, ABatchGoesToTheAnyThreadOutputsInOneFlushEach) {
  fixture f;
  output_set set;
  output_report report;
  const auto o = assign(
      set, report,
      std::make_unique<test_output>(brisklog::text_layout_kind.id, level::warn),
      std::make_unique<test_output>(brisklog::text_layout_kind.id, level::trace,
                                    true));
  // The middle record is info, below the first output's warn, so the batch should hold "a" and "c"
  // with nothing between them.
  const record records[] = {f.at(level::warn, "a"), f.at(level::info, "b"),
                            f.at(level::error, "c")};
  set.write_batch(records, report);
  ASSERT_EQ(o[0]->batches.size(), 1u);
  EXPECT_EQ(o[0]->batches[0],
            "[2024-05-01 13:45:07.123] [app] [WRN] a\r\n"
            "[2024-05-01 13:45:07.123] [app] [ERR] c\r\n");
  // The second output's threshold lets all three records through, so it is its need for the main
  // thread that keeps them out.
  EXPECT_TRUE(o[1]->lines.empty());
  EXPECT_TRUE(o[1]->batches.empty());
}

class OutputFiles : public brisklog_test::TempDir {};

std::string read_all(const std::string& path) {
  // Binary mode keeps "\r\n" as it is on systems that translate line ends. A missing or empty file
  // reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(OutputFiles, AFileKeepsItsDescriptorAcrossAssignUnlessMovedOrChanged) {
  fixture f;
  output_set set;
  output_report report;
  const auto file_at = [](const std::string& path, double max_size = 0) {
    output_options o;
    o.set_text("kind", "file");
    o.set_text("path", path);
    o.set_number("max_size", max_size);
    return o;
  };
  const output_options spec = file_at(file("a.log"));
  set.assign({spec}, report);
  set.write(f.at(level::info, "1"), report);
  // Same path and rotation: the open file is kept, so a move of it keeps
  // the records going to the moved file until the next assign.
  set.assign({spec}, report);
  // An open descriptor follows its file through a rename on POSIX systems. Record 2 in b.log
  // therefore proves that the second assign did not open the path again.
  std::filesystem::rename(file("a.log"), file("b.log"));
  set.write(f.at(level::info, "2"), report);
  set.assign({spec}, report);  // moved: opened afresh at the path
  set.write(f.at(level::info, "3"), report);
  // Path and kind stay the same, so max_size is the one difference that can make the set open the
  // file again.
  const output_options rotated = file_at(file("a.log"), 1 << 20);
  set.assign({rotated}, report);  // other rotation: opened afresh too
  set.write(f.at(level::info, "4"), report);
  EXPECT_TRUE(report.empty());
  const std::string head = "[2024-05-01 13:45:07.123] [app] [INF] ";
  EXPECT_EQ(read_all(file("b.log")), head + "1\r\n" + head + "2\r\n");
  // Records 3 and 4 went through two separate openings of a.log, so opening an existing file
  // appends to it and does not truncate it.
  EXPECT_EQ(read_all(file("a.log")), head + "3\r\n" + head + "4\r\n");

  // A path that cannot be opened is a failure at its position.
  const output_options missing = file_at(file("no/such/dir.log"));
  // The good file comes first, so the failure has to carry position 1. It is reported by assign
  // itself, before any record is written.
  set.assign({spec, missing}, report);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].position, 1);
  // The directory no/such does not exist and is not created for the file, hence ENOENT.
  EXPECT_EQ(report.failed[0].error, ENOENT);
}

}  // namespace
