// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/recording_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

namespace vmd::trends {
namespace {

// The file's first bytes, kept so that Follow can tell a file written anew from the same file
// grown.
constexpr std::size_t kHeadBytes = 256;
// A status row takes about 370 bytes; room for a few more reports than that costs only address
// space until they come.
constexpr std::uint64_t kFewestRowBytes = 250;
// Caps the reports reserved up front, which are min(kMostReserved, size / kFewestRowBytes + 1024).
// A 100 MB file reserves 400,000 + 1024 = 401,024 reports, while a 20 GB file would ask for 80
// million and gets 64 million.
constexpr std::uint64_t kMostReserved = 64'000'000;

// Wall-clock time in milliseconds, used as the start of a store when no row in the file had a
// time.
std::int64_t NowUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Gives 0 when the size cannot be read, and Progress treats a total of 0 as an unknown size.
std::uint64_t SizeOf(const std::filesystem::path& path) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// "1 row", "3 rows": the count, a space, then the word that fits it.
std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Members are set in declaration order, so totalBytes_ is known before import_ sizes its
// reservation from it. The thread starts in the body, after every member it touches exists.
RecordingFile::RecordingFile(std::filesystem::path path)
    : path_(std::move(path)),
      totalBytes_(SizeOf(path_)),
      import_(
          static_cast<std::size_t>(std::min(kMostReserved, totalBytes_ / kFewestRowBytes + 1024))) {
  // The release store pairs with the acquire load in Loading(), so failure_, reader_ and import_
  // as the thread left them are visible once Loading() turns false.
  thread_ = std::thread([this] {
    ReadAll();
    done_.store(true, std::memory_order_release);
  });
}

// The read loop checks cancel_ before each block, so the join waits at most for the block in hand
// and the steps after the loop.
RecordingFile::~RecordingFile() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

// An empty or unsized file reads as 0 while loading and 1 after. Otherwise the result is the bytes
// read over the size taken at construction, capped at 1 in case the file has grown since. For
// example, 512 KiB read of 2 MiB gives 0.25.
double RecordingFile::Progress() const {
  if (totalBytes_ == 0) return Loading() ? 0.0 : 1.0;
  return std::min(1.0, static_cast<double>(progressBytes_.load(std::memory_order_relaxed)) /
                           static_cast<double>(totalBytes_));
}

void RecordingFile::Fail(std::string why) { failure_ = std::move(why); }

void RecordingFile::ReadAll() {
  try {
    // Only a file's reads end: a pipe or a device could keep the reading waiting for ever.
    std::error_code error;
    // When status fails, as for a missing path, the type checks are passed and the open below
    // reports the reason from errno.
    const auto type = std::filesystem::status(path_, error).type();
    if (type == std::filesystem::file_type::directory)
      return Fail("It is a folder, not a recording.");
    if (!error && type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::not_found)
      return Fail("It is no file but a device or a pipe, not a recording.");
    std::ifstream in(path_, std::ios::binary);
    if (!in) return Fail(std::string("The file cannot be opened: ") + std::strerror(errno) + ".");
    std::string block(kBlockBytes, '\0');
    // A short last read sets eof, but the bytes it got are still fed before the loop ends.
    while (in) {
      if (cancel_.load()) return Fail("Opening was cancelled.");
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      // head_ may fill across several blocks until it holds kHeadBytes.
      if (head_.size() < kHeadBytes)
        head_.append(block.data(), std::min(got, kHeadBytes - head_.size()));
      reader_.Feed(std::string_view(block.data(), got));
      bytes_ += got;
      progressBytes_.store(bytes_, std::memory_order_relaxed);
      // Once the reader refuses the file, the rest of it is not read.
      if (reader_.Refused()) break;
    }
    // bad() separates a read error from the ordinary end of the file.
    if (in.bad())
      return Fail(std::string("The file cannot be read: ") + std::strerror(errno) + ".");
    // A first line without its end is all there is: it is judged as it stands.
    if (!reader_.HeaderRead()) reader_.Feed({}, true);
    if (reader_.Refused()) return Fail(reader_.Refusal());
    // Once a read succeeds, Store() can be dereferenced even if no row had a time.
    import_.EnsureStore(NowUnixMs());
  } catch (const std::bad_alloc&) {
    Fail("There is not enough memory to open a recording of this size.");
  } catch (const std::exception& e) {
    Fail(std::string("The file cannot be read: ") + e.what() + ".");
  }
}

// Checks run in order: the size, then the head, then the new bytes. With 1000 bytes read, a size
// of 1500 reads 500 new bytes (at most maxBytes), while a size of 800 gives Replaced.
RecordingFile::Growth RecordingFile::Follow(std::size_t maxBytes) {
  if (!Opened()) return Growth::None;
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path_, error);
  if (error) return Growth::Gone;
  if (size < bytes_) return Growth::Replaced;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return Growth::Gone;
  // Comparing the kept head catches a rewrite that is as long as the old file or longer.
  std::string head(head_.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (static_cast<std::size_t>(in.gcount()) != head.size() || head != head_)
    return Growth::Replaced;
  // This comes after the head check, so a same-sized file with other first bytes counts as
  // Replaced rather than None.
  if (size == bytes_) return Growth::None;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - bytes_, maxBytes));
  std::string block(wanted, '\0');
  // Everything before bytes_ has already been fed to the reader.
  in.seekg(static_cast<std::streamoff>(bytes_));
  in.read(block.data(), static_cast<std::streamsize>(wanted));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got == 0) return Growth::None;
  // The head can still be short if the file was shorter than kHeadBytes when first read.
  if (head_.size() < kHeadBytes)
    head_.append(block.data(), std::min(got, kHeadBytes - head_.size()));
  bytes_ += got;
  reader_.Feed(std::string_view(block.data(), got));
  return Growth::Grew;
}

std::string RecordingFile::Notes() const {
  std::vector<std::string> notes;
  const records::RecordingReader& reader = reader_;
  std::uint64_t skipped = reader.SkippedRows();
  std::vector<records::SkippedRow> first = reader.FirstSkipped();
  // A line without its end counts as one more skipped row, and is listed if the reader's kept
  // skips leave room.
  if (const auto line = reader.UnfinishedLine()) {
    ++skipped;
    if (first.size() < records::RecordingReader::kKeptSkips)
      first.push_back({*line, "it has no end yet: cut off, or still being written"});
  }
  if (skipped > 0) {
    std::string text = Plural(skipped, "row", "rows") + (skipped == 1 ? " was" : " were") +
                       " skipped, as they cannot be read: ";
    // At most three lines are named; an ellipsis follows when more than three were skipped.
    for (std::size_t i = 0; i < first.size() && i < 3; ++i)
      text += (i ? "; " : "") + std::string("line ") + std::to_string(first[i].line) + " (" +
              first[i].why + ")";
    if (skipped > 3) text += "; \u2026";
    notes.push_back(text + ".");
  }
  if (import_.TimesBack() > 0)
    notes.push_back(Plural(import_.TimesBack(), "row has", "rows have") +
                    " a time before the row before (a clock set back?): drawn at that time.");
  if (reader.ExtraColumns() > 0)
    notes.push_back("The file has " + Plural(reader.ExtraColumns(), "column", "columns") +
                    " of a later version of the format, not read.");
  std::string all;
  // The notes are joined by single spaces; the result is empty when there is nothing to note.
  for (const std::string& note : notes) all += (all.empty() ? "" : " ") + note;
  return all;
}

}  // namespace vmd::trends
