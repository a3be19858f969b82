/*
 * Places a run's journal in a folder beside the save path's output folder and names the files kept
 * there. writeRunFile stores the run's facts under one run section of an INI file. readRunFile
 * reads them back and fails only when the file cannot be loaded at all. Whether the settings were
 * kept is stored as a single word, so any other value reads back as false.
 */
#include "collect/run_journal_files.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "collect/save_path.h"
#include "toolkit/file_system.h"
#include "toolkit/ini_file.h"

namespace mirabex {
namespace {

constexpr std::string_view kRunSection = "run";
constexpr std::string_view kKept = "kept";

}  // namespace

// The suffix is appended to the output folder's own path, so the journal is a sibling of that
// folder, not inside it.
Text runJournalFolder(const Text& savePath) { return splitSavePath(savePath).outputFolder() + ".journal"; }

RunJournalFiles::RunJournalFiles(const Text& folder)
    : runFile(joinPath(folder, "run.ini")),
      recordFile(joinPath(folder, "rows")),
      listFile(joinPath(folder, "list.txt")),
      existingFile(joinPath(folder, "existing.txt")),
      settingsFile(optionsFilePath(folder)),
      lockFile(joinPath(folder, "lock")) {}

std::vector<Text> RunJournalFiles::contents() const {
  return {runFile, recordFile, listFile, existingFile, settingsFile};
}

bool writeRunFile(const Text& path, const RunFileFacts& facts) {
  IniFile run;
  run.setValue(kRunSection, "save", facts.savePath);
  run.setValue(kRunSection, "source", facts.source);
  run.setValue(kRunSection, "layout", csvLayoutText(facts.layout));
  run.setValue(kRunSection, "rows", std::to_string(facts.rows));
  run.setValue(kRunSection, "settings", facts.settingsKept ? kKept : "");
  return run.save(path);
}

std::optional<RunFileFacts> readRunFile(const Text& path) {
  IniFile run;
  if (!IniFile::tryLoad(path, run)) return std::nullopt;
  // std::atoi yields 0 for an empty or non-numeric count; readRunJournal then finds that unequal
  // to a non-empty list and treats run.ini as damaged.
  return RunFileFacts{.savePath = run.value(kRunSection, "save"),
                      .source = run.value(kRunSection, "source"),
                      .layout = csvLayoutFromText(run.value(kRunSection, "layout")),
                      .rows = std::atoi(run.value(kRunSection, "rows").c_str()),
                      .settingsKept = run.value(kRunSection, "settings") == kKept};
}

}  // namespace mirabex
