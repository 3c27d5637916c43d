// Reading an input file whole, with a bound on its size. Every file the program reads was written
// by a person or an instrument and may be anything: a file the size of a disk, /dev/zero, a
// folder. A reader takes the file's text from here, so that none of them can run out of memory.
#pragma once

#include <cstddef>
#include <string>

namespace magmarin {

// The largest input file of each kind: far above any real file of the kind, far below memory.
inline constexpr std::size_t MaxDataFileBytes = std::size_t{256} << 20;   // samples: 256 MiB
inline constexpr std::size_t MaxSettingsFileBytes = std::size_t{16} << 20; // D sets, parameters, LAST_RES.DAT
inline constexpr std::size_t MaxTableFileBytes = std::size_t{1} << 30;    // result tables: 1 GiB

// Why a file could not be read whole.
enum class TFileReadFault { None, Missing, Folder, CannotOpen, CannotRead, TooLarge };

// Reads fileName into text, at most maxBytes of it. On a fault text is empty and the fault
// says which; FileReadFaultText words it ("is larger than 16 MiB", "cannot be opened: Permission
// denied").
TFileReadFault ReadWholeFile(const std::string& fileName, std::size_t maxBytes, std::string& text,
                             std::string& systemReason);

// The fault as the end of a sentence about the file: "is a folder", "is larger than 16 MiB", ...
std::string FileReadFaultText(TFileReadFault fault, std::size_t maxBytes, const std::string& systemReason);

// Bytes as a person reads them: "256 MiB", "16 MiB", "1 GiB".
std::string ByteSizeText(std::size_t bytes);

}  // namespace magmarin
