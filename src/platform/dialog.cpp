#include "platform/dialog.h"

#include <cctype>
#include <optional>

#include "platform/spawn.h"

namespace platform {

namespace {

// Far beyond any path the dialogs can return; more is not a path.
constexpr std::size_t kOutputLimit = 65536;

// Patterns match as file dialogs on case-insensitive systems do: "*.iso"
// also offers "*.ISO"; "*.*" is every file, with or without a dot.
std::string PatternList(const FileFilter& filter) {
  std::string list;
  auto add = [&](const std::string& p) {
    if (!list.empty()) list += ' ';
    list += p;
  };
  for (const std::string& p : filter.patterns) {
    if (p == "*.*" || p == "*") {
      add("*");
      continue;
    }
    add(p);
    std::string upper = p;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != p) add(upper);
  }
  return list;
}

std::optional<FileChoice> Run(const std::vector<std::string>& argv) {
  std::optional<ProgramOutput> run = RunAndRead(argv, kOutputLimit);
  if (!run) return std::nullopt;
  FileChoice choice;
  std::string path = std::move(run->output);
  // One path and a newline; a name may itself end in a newline, so only one goes.
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (run->status == 0 && !run->truncated && !path.empty()) {
    choice.outcome = FileChoice::Outcome::Chosen;
    choice.path = std::move(path);
  }
  return choice;
}

}  // namespace

std::vector<std::string> ZenityArguments(const std::string& title, const std::vector<FileFilter>& filters) {
  std::vector<std::string> argv{"zenity", "--file-selection", "--title=" + title};
  for (const FileFilter& f : filters) argv.push_back("--file-filter=" + f.name + " | " + PatternList(f));
  return argv;
}

std::vector<std::string> KdialogArguments(const std::string& title, const std::vector<FileFilter>& filters) {
  std::string filter_text;
  for (const FileFilter& f : filters) {
    if (!filter_text.empty()) filter_text += '\n';
    filter_text += PatternList(f) + "|" + f.name;
  }
  // An empty start folder leaves the choice to the desktop.
  return {"kdialog", "--title", title, "--getopenfilename", "", filter_text};
}

FileChoice OpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters) {
  if (auto choice = Run(ZenityArguments(title, filters))) return *choice;
  if (auto choice = Run(KdialogArguments(title, filters))) return *choice;
  return {FileChoice::Outcome::Unavailable, {}};
}

}  // namespace platform
