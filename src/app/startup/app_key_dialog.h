#pragma once

#include <QDialog>

#include <thread>

#include "toolkit/clock.h"
#include "toolkit/gbk_text.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirabex {
class HttpClient;
}

namespace mirabex::app {

struct AppKeyCheck;

// Asks for the seller's own App Key and App Secret when no key pool could be loaded. "确定" checks
// the pair with one signed request off the GUI thread and, once the gateway takes it, saves it for
// this and every later start (see saveOwnAppKey); the dialog then closes accepted. "取消" stops a
// check under way.
// Why the platform refused a pair, in words a seller acts on, with the platform's own code and text
// in brackets for whoever has to look it up: "App Secret不正确……（25：Invalid signature）".
QString refusedPairText(const Text& code, const QString& platformMessage);

class AppKeyDialog : public QDialog {
  Q_OBJECT

 public:
  // `http` and `clock` must outlive the dialog; `runDirectory` (GBK) receives app.xml.
  AppKeyDialog(const HttpClient& http, Text gatewayUrl, const Clock& clock, Text runDirectory, QWidget* parent);
  ~AppKeyDialog() override;

  QLineEdit* appKeyBox() const { return m_appKey; }
  QLineEdit* appSecretBox() const { return m_appSecret; }
  QPushButton* confirmButton() const { return m_confirm; }
  // What the dialog last said under the boxes (a refusal, a check under way).
  QString statusText() const;

 public slots:
  void reject() override;

 private:
  void checkPair();
  void checked(const AppKeyCheck& check, const Text& appKey, const Text& appSecret);
  void setBusy(bool busy);

  const HttpClient& m_http;
  Text m_gatewayUrl;
  const Clock& m_clock;
  Text m_runDirectory;
  QLineEdit* m_appKey = nullptr;
  QLineEdit* m_appSecret = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_confirm = nullptr;
  std::jthread m_check;  // declared last: stopped and joined before the rest goes
};

}  // namespace mirabex::app
