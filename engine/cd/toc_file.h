// cdrdao TOC files for libcdio's TOC driver, which opens the audio files a TOC file names relative to the
// process's working folder rather than to the TOC file's own: the driver is handed a copy whose relative
// names are made absolute, in a temporary file of its own that lives only while libcdio opens it.
#pragma once

#include <string>

namespace engine::cd {

// [any thread] Blocks on I/O (reads the file). The TOC file's text with every relative FILE, AUDIOFILE
// and DATAFILE name resolved against its folder; false when it cannot be read or is over 1 MiB.
bool ReadTocFile(const std::string& path, std::string* text);

// [any thread] Blocks on I/O. Writes `text` to a new temporary file whose name ends in ".toc", as libcdio
// wants it, and returns that name (the caller removes the file); empty when none can be written.
std::string WriteTocCopy(const std::string& text);

}  // namespace engine::cd
