#pragma once
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine {

/// Replaces the file at path with text so that a reader (or the next start after a crash) finds either the old
/// content or the new, never a part: the text goes to a temporary file beside it whose name no other writer uses
/// (this process's id and a counter), which is synced, renamed over path, and the folder synced so the rename
/// lasts. Missing folders are created (0700); a new file gets `mode`. On failure the old file is untouched, the
/// temporary file is removed and the error names the step that failed.
Result<void> WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode = 0600);

/// The prefix of the temporary files WriteFileAtomically leaves beside path when a writer dies mid-write:
/// "<file name>.tmp." followed by the writer's process id
std::string AtomicTempPrefix(const std::string& path);

}  // namespace engine
