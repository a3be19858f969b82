/*
 * Loads and saves the collection settings in options.ini. Two tables map each check box and each
 * text field to a section and key, and loadOptions and saveOptions both walk them. The failure
 * choice and the CSV layout are handled outside the tables, because their stored text goes through
 * the failurePolicy and csvLayout helpers. saveOptions writes through a KeyWriter that remembers
 * the first refused key, and finish turns the file write and that key into an OptionsSaveResult. A
 * check box reads back as checked only when its stored text matches the checked constant exactly.
 */
#include "settings/options.h"

#include <array>

#include "toolkit/ini_file.h"

namespace mirabex {
namespace {

constexpr std::string_view kChecked = "\xD5\xE6";    // "真"
constexpr std::string_view kUnchecked = "\xBC\xD9";  // "假"
// "请设置图片下载失败处理方式"
constexpr std::string_view kChooseFallPolicy =
    "\xC7\xEB\xC9\xE8\xD6\xC3\xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xB4\xA6\xC0\xED\xB7\xBD\xCA\xBD";
constexpr std::string_view kCannotCreateFolder =
    "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xCE\xC4\xBC\xFE\xBC\xD0\xA3\xBA";  // "无法创建文件夹："
constexpr std::string_view kCannotWriteFile =
    "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE\xA3\xBA";  // "无法写入文件："
// "含有换行，无法保存："
constexpr std::string_view kLineBreakInValue =
    "\xBA\xAC\xD3\xD0\xBB\xBB\xD0\xD0\xA3\xAC\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xA3\xBA";

// Ties an options.ini key to the bool member of Options that it loads into and saves from.
struct CheckKey {
  std::string_view section;
  std::string_view key;
  bool Options::*field;
};

// The same pairing for the text fields, which are stored as their text unchanged.
struct TextKey {
  std::string_view section;
  std::string_view key;
  Text Options::*field;
};

// The four check boxes, in the order they are saved; a save with no failure choice stops after them.
constexpr std::array<CheckKey, 4> kCheckKeys{{
    {"DL_PIC", "download", &Options::download},
    {"DL_PIC", "taobao_only", &Options::taobaoOnly},
    {"PR_INFO", "p_type", &Options::priceAdjust},
    {"PR_INFO", "n_type", &Options::uniformStock},
}};

// The second replacement's target lives under "to3" and the third's under "to2";
// files already written depend on that pairing, so it stays.
constexpr std::array<TextKey, 9> kTextKeys{{
    {"PR_INFO", "price", &Options::price},
    {"PR_INFO", "price_num", &Options::priceNum},
    {"PR_INFO", "num", &Options::num},
    {"REPLACE", "1", &Options::replaceFrom1},
    {"REPLACE", "2", &Options::replaceFrom2},
    {"REPLACE", "3", &Options::replaceFrom3},
    {"REPLACE", "to1", &Options::replaceTo1},
    {"REPLACE", "to3", &Options::replaceTo2},
    {"REPLACE", "to2", &Options::replaceTo3},
}};

constexpr std::string_view kFallSection = "DL_PIC";
constexpr std::string_view kFallKey = "fall";
constexpr std::string_view kSaveSection = "SAVE";
constexpr std::string_view kSaveKey = "type";

// Collects the first value that cannot be stored, so the caller can say which one.
class KeyWriter {
 public:
  explicit KeyWriter(IniFile& file) : m_file(file) {}
  void set(std::string_view section, std::string_view key, std::string_view value) {
    // setValue returning false marks a value the file cannot hold; later keys are still set, and
    // only the first refused key is kept, so refusals on "1" and then "to1" report "1".
    if (!m_file.setValue(section, key, value) && m_refusedKey.empty()) m_refusedKey = Text(key);
  }
  const Text& refusedKey() const { return m_refusedKey; }

 private:
  IniFile& m_file;
  Text m_refusedKey;
};

// A failed file write takes precedence over a refused key: the reason then names the path and
// failedPath is set. A refused key alone leaves failedPath empty and written false, even though
// the file was saved.
OptionsSaveResult finish(const IniFile& file, const Text& path, const KeyWriter& keys, const FileWriter& writer) {
  OptionsSaveResult result;
  if (!file.save(path, writer)) {
    result.reason = Text(kCannotWriteFile) + path;
    result.failedPath = path;
  } else if (!keys.refusedKey().empty()) {
    result.reason = Text(kLineBreakInValue) + keys.refusedKey();
  } else {
    result.written = true;
  }
  return result;
}

}  // namespace

std::optional<FailurePolicy> failurePolicyFromText(std::string_view text) {
  if (text == "1") return FailurePolicy::Keep;
  if (text == "2") return FailurePolicy::Delete;
  if (text == "3") return FailurePolicy::RetryThenDelete;
  return std::nullopt;
}

Text failurePolicyText(FailurePolicy policy) {
  // The enum values equal their stored digits, so Keep gives "1" and RetryThenDelete gives "3".
  return policy == FailurePolicy::Unset ? Text() : std::to_string(static_cast<int>(policy));
}

CsvLayout csvLayoutFromText(std::string_view text) {
  // Anything other than exactly "4", including an empty or missing value, selects the 5.x layout.
  return text == "4" ? CsvLayout::Assistant4 : CsvLayout::Assistant5;
}

Text csvLayoutText(CsvLayout layout) { return layout == CsvLayout::Assistant4 ? "4" : "5"; }

Text optionsFilePath(const Text& optionsFolder) { return joinPath(optionsFolder, "options.ini"); }

void loadOptions(const Text& optionsFolder, Options& options) {
  // A missing file loads as every key absent.
  const IniFile file = IniFile::load(optionsFilePath(optionsFolder));

  // Any stored text other than the checked constant, an absent key included, reads as unchecked.
  for (const CheckKey& check : kCheckKeys) options.*check.field = file.value(check.section, check.key) == kChecked;
  options.taobaoOnlyEnabled = options.download;

  const Text fall = file.value(kFallSection, kFallKey);
  const std::optional<FailurePolicy> policy =
      fall.empty() ? std::optional(FailurePolicy::RetryThenDelete) : failurePolicyFromText(fall);
  if (policy) {
    options.fallChoice = static_cast<int>(*policy);
    options.failurePolicy = *policy;
  }
  // Any other stored text leaves the drop-down and the policy as they were.

  for (const TextKey& text : kTextKeys) options.*text.field = file.value(text.section, text.key);

  // The radio state is derived from the same value so that the two agree after a load.
  options.outputLayout = csvLayoutFromText(file.value(kSaveSection, kSaveKey));
  options.layout4Checked = options.outputLayout == CsvLayout::Assistant4;
}

OptionsSaveResult saveOptions(const Text& optionsFolder, Options& options, const FileWriter& writer) {
  const Text path = optionsFilePath(optionsFolder);
  // The folder is made before anything is read; if that fails, the function returns at once with
  // folderFailed set and the file untouched.
  if (!writer.createFolder(optionsFolder)) {
    OptionsSaveResult result;
    result.reason = Text(kCannotCreateFolder) + optionsFolder;
    result.failedPath = optionsFolder;
    result.folderFailed = true;
    return result;
  }
  IniFile file;
  // Replacing a file we could not read would lose every key we do not write.
  if (!IniFile::tryLoad(path, file)) {
    OptionsSaveResult result;
    result.reason = Text(kCannotWriteFile) + path;
    result.failedPath = path;
    return result;
  }
  KeyWriter keys(file);

  for (const CheckKey& check : kCheckKeys) {
    keys.set(check.section, check.key, options.*check.field ? kChecked : kUnchecked);
  }

  // fallChoice 0 means the drop-down has no current item. The four check-box keys are still saved
  // by finish, but the result never reports written.
  if (options.fallChoice == 0) {
    // Only the check boxes are stored; the user is asked to choose first.
    OptionsSaveResult result = finish(file, path, keys, writer);
    result.written = false;
    result.stoppedAtEmptyChoice = true;
    // A write failure keeps its own reason; only a successful partial save gets the
    // choose-a-policy message.
    if (result.reason.empty()) result.reason = Text(kChooseFallPolicy);
    return result;
  }
  // Going through the text form limits fallChoice to 1..3: any other value, such as 4, stores no
  // fall key and leaves failurePolicy unchanged.
  if (const std::optional<FailurePolicy> policy = failurePolicyFromText(std::to_string(options.fallChoice))) {
    keys.set(kFallSection, kFallKey, failurePolicyText(*policy));
    options.failurePolicy = *policy;
  }

  for (const TextKey& text : kTextKeys) keys.set(text.section, text.key, options.*text.field);

  // outputLayout follows the radio button only when a save gets this far; a save stopped by
  // fallChoice 0 leaves it as it was.
  options.outputLayout = options.layout4Checked ? CsvLayout::Assistant4 : CsvLayout::Assistant5;
  keys.set(kSaveSection, kSaveKey, csvLayoutText(options.outputLayout));

  return finish(file, path, keys, writer);
}

}  // namespace mirabex
