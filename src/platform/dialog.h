#pragma once
// The desktop's open-file dialog, through zenity or else kdialog.
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
  std::string name;                   // what the user reads
  std::vector<std::string> patterns;  // "*.iso"; "*.*" means every file
};

struct FileChoice {
  enum class Outcome { Chosen, Cancelled, Unavailable };
  Outcome outcome = Outcome::Cancelled;
  std::string path;  // when Chosen: never empty
};

// Asks the user for one existing file; the first filter is preselected.
// Unavailable when neither zenity nor kdialog can be started. The working
// directory is never changed.
FileChoice OpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters);

// The argument vectors the two dialog programs are started with.
std::vector<std::string> ZenityArguments(const std::string& title, const std::vector<FileFilter>& filters);
std::vector<std::string> KdialogArguments(const std::string& title, const std::vector<FileFilter>& filters);

}  // namespace platform
