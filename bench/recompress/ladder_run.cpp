/*
 * Drives one recompression to its end on a GLib loop, measures it, and turns the figures into a
 * line of text and back so that another process can read them. The work runs as a coroutine that
 * reports through a result, a failure text and a done flag, while the caller turns the loop until
 * the flag is set. toLine and fromLine must keep the same order of fields.
 */
#include "recompress/ladder_run.hpp"

#include <glib.h>

#include <sstream>
#include <stdexcept>

#include "core/glib_loop.hpp"
#include "core/spawn.hpp"
#include "core/worker_pool.hpp"
#include "platform/codec/vips_image_codec.hpp"
#include "recompress/corpus.hpp"
#include "recompress/process_stats.hpp"

namespace gbx::bench {
namespace {

// Reading the bytes as unsigned keeps values above 127 from being sign-extended into the hash. The
// multiplication wraps at 64 bits, as the hash intends.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    hash = (hash ^ c) * 1099511628211ULL;
  }
  return hash;
}

// The references must stay valid until done is set. It is set after a caught exception too,
// otherwise the caller's loop would wait for ever.
core::Task<void> recompressInto(ui::Recompressor& recompressor, ui::FileObject source, ui::FileObject& sent,
                                std::string& failure, bool& done) {
  try {
    sent = co_await recompressor.recompressForUpload(std::move(source));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  done = true;
}

}  // namespace

// The name goes last because it may contain spaces; the type must not. sourceName is left out, so
// it is empty after fromLine.
std::string LadderRun::toLine() const {
  std::ostringstream out;
  out << wallSeconds << ' ' << cpuSeconds << ' ' << peakKiB << ' ' << baseKiB << ' ' << sourceBytes << ' '
      << sentBytes << ' ' << sentHash << ' ' << sentType << ' ' << sentName;
  return out.str();
}

LadderRun LadderRun::fromLine(const std::string& line) {
  LadderRun run;
  std::istringstream in(line);
  in >> run.wallSeconds >> run.cpuSeconds >> run.peakKiB >> run.baseKiB >> run.sourceBytes >> run.sentBytes >>
      run.sentHash >> run.sentType;
  std::getline(in >> std::ws, run.sentName);
  if (!in && run.sentName.empty()) {
    throw std::runtime_error("unreadable benchmark line: " + line);
  }
  return run;
}

LadderRun runLadder(const platform::VipsRuntime& vips, const std::filesystem::path& file,
                    const std::string& type, ui::LadderPasses passes,
                    const platform::EncoderSettings& settings) {
  core::GlibLoop loop;
  core::WorkerPool pool;
  platform::VipsImageCodec codec(loop, pool, vips, settings);
  ui::LadderRecompressor recompressor(codec, passes);

  // Read before the baseline and the clocks, so the source's bytes and the disk time are not
  // charged to the ladder.
  ui::FileObject source{readBytes(file), file.filename().string(), type};
  LadderRun run;
  run.sourceName = source.name;
  run.sourceBytes = source.bytes.size();
  run.baseKiB = residentKiB();

  ui::FileObject sent;
  std::string failure;
  bool done = false;
  const double wallStart = wallSeconds();
  const double cpuStart = cpuSeconds();
  core::spawn(recompressInto(recompressor, std::move(source), sent, failure, done));
  // Each call blocks until the default context has something to dispatch, so waiting burns no CPU
  // time that would distort the figure.
  while (!done) {
    g_main_context_iteration(nullptr, TRUE);
  }
  if (!failure.empty()) {
    throw std::runtime_error(file.string() + ": " + failure);
  }
  run.wallSeconds = wallSeconds() - wallStart;
  run.cpuSeconds = cpuSeconds() - cpuStart;
  // This peak never falls during a process's life, so a second run in the same process would
  // report at least the first one's.
  run.peakKiB = peakResidentKiB();
  run.sentName = sent.name;
  run.sentType = sent.type;
  run.sentBytes = sent.bytes.size();
  run.sentHash = fnv1a(sent.bytes);
  return run;
}

}  // namespace gbx::bench
