#pragma once
// Whole-file reads and crash-safe whole-file replacement for the stores in the
// app data directory. Blocking: call these on a worker thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gbx::platform {

// The file's bytes; nullopt when there is no such file (or a folder on the way
// is missing or not a folder). Any other failure is an error text.
std::expected<std::optional<std::string>, std::string> readFileIfPresent(const std::filesystem::path& file);

// Creates the folder and its parents when they do not exist yet.
std::expected<void, std::string> ensureDirectory(const std::filesystem::path& dir);

// Replaces file with content: writes a temporary file beside it, flushes it to
// disk and renames it over the old one. Until the rename the old content stays
// whole; on failure the temporary file is removed and the old file is untouched.
std::expected<void, std::string> replaceFileDurably(const std::filesystem::path& file,
                                                    std::string_view content);

// The temporary name replaceFileDurably() writes to before the rename. It carries
// the process id so that two running instances never write into the same file.
std::filesystem::path temporaryPathFor(const std::filesystem::path& file);

// Removes the temporary files of file that runs which have ended left behind (a
// run killed between creating its temporary file and the rename): those whose
// process id names no running process. Each killed run would otherwise leave one
// more. Links are removed, never what they point to; failures are ignored.
void removeStaleTemporaries(const std::filesystem::path& file);

// Renames file to "<file>.unreadable-<stampMs>" so that its content survives.
// A file that no longer exists is not an error.
std::expected<void, std::string> keepAside(const std::filesystem::path& file, std::int64_t stampMs);

std::filesystem::path asidePathFor(const std::filesystem::path& file, std::int64_t stampMs);

}  // namespace gbx::platform
