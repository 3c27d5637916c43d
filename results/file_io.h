// Files read and written whole. Every file the program reads was written by a person or an
// instrument and may be anything: a file the size of a disk, /dev/zero, a folder; a reader takes
// the file's text from here, with a bound on its size, so that none of them can run out of
// memory. A file written whole goes beside its target first and is renamed into place, so that a
// failed write never leaves half a file, and its faults name the system's reason.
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

// Writes text to fileName through fileName + ".part" renamed into place. False with the system's
// reason ("No space left on device", "it is a folder", ...); nothing is left behind then.
bool WriteWholeFile(const std::string& fileName, const std::string& text, std::string& systemReason);

// The system's reason for errno as the end of a sentence about fileName: "it is a folder", "the
// folder x does not exist", else the system's text ("Permission denied", "No space left on
// device", "File name too long", ...).
std::string SystemReason(int error, const std::string& fileName);

// Bytes as a person reads them: "256 MiB", "16 MiB", "1 GiB".
std::string ByteSizeText(std::size_t bytes);

}  // namespace magmarin
