#include "collect/picture_store.h"

#include <string>
#include <utility>

#include "toolkit/text_helpers.h"

namespace mirabex {

PictureStore::PictureStore(Text outputFolder, const FileWriter& files, const Clock& clock)
    : m_outputFolder(std::move(outputFolder)), m_files(files), m_clock(clock), m_downloads(m_outputFolder) {}

Text PictureStore::nextPictureName(const Text& title, const Text& numIid) {
  const Text hashed = UnixTimeText(false, m_clock) + title + numIid;
  Text name = Md5Text(hashed);
  std::lock_guard lock(m_namesMutex);
  for (int counter = 1; !m_issuedNames.insert(name).second; ++counter) {
    name = Md5Text(hashed + "#" + std::to_string(counter));
  }
  return name;
}

Text PictureStore::descriptionFolder(const Text& titleFolder) const {
  return joinPath(m_outputFolder, titleFolder);
}

bool PictureStore::createFolder(const Text& path) const { return m_files.createFolder(path); }

bool PictureStore::writeFile(const Text& path, std::string_view bytes) const {
  // The writer replaces whole files through a private temporary of its own, so two workers storing
  // the same picture never leave a mixture: the last rename wins with complete bytes.
  return m_files.writeReplaceableFile(path, bytes);
}

Text PictureStore::fileUrl(const Text& absolutePath) {
  if (!absolutePath.empty() && absolutePath.front() == '/') return "file://" + absolutePath;
  // A drive path: the URL form wants forward slashes after the third one.
  Text path = absolutePath;
  for (std::size_t at = 0; at < path.size(); at += gbkCharLength(path, at)) {
    if (path[at] == '\\') path[at] = '/';
  }
  return "file:///" + path;
}

Text PictureStore::descriptionUrl(const Text& absolutePath) {
  const Text url = fileUrl(absolutePath);
  Text escaped;
  escaped.reserve(url.size());
  for (std::size_t at = 0; at < url.size();) {
    const std::size_t length = gbkCharLength(url, at);
    const char c = length == 1 ? url[at] : '\0';
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped.append(url, at, length);
    }
    at += length;
  }
  return escaped;
}

}  // namespace mirabex
