/*
 * Builds the App Key dialog and turns the platform's refusal codes into seller wording. "确定" runs
 * `checkPair`, which checks both boxes, disables them and starts `checkAppKeyPair` on the
 * `m_check` thread. `checked` gets the outcome with the same pair and either saves it and accepts,
 * or writes why under the boxes and leaves it open for another try. `reject` asks that thread to
 * stop, so a late outcome is ignored.
 */
#include "app/startup/app_key_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/bridge/gbk_qstring.h"
#include "app/bridge/run_in_background.h"
#include "app/startup/own_app_key.h"

namespace mirabex::app {

// Codes without a case of their own get the general refusal sentence; the bracket is added after
// the sentence in every case.
QString refusedPairText(const Text& code, const QString& platformMessage) {
  QString why;
  if (code == "25" || code == "24") {
    why = QStringLiteral("App Secret不正确，请核对后重新填写。");
  } else if (code == "28" || code == "29") {
    why = QStringLiteral("没有这个App Key，请核对后重新填写。");
  } else if (code == "7") {
    why = QStringLiteral("这个App Key的调用次数已经用完，请稍后再试或换一组App Key。");
  } else if (code == "11" || code == "12" || code == "13") {
    why = QStringLiteral("这个应用没有获取宝贝信息的权限，请在开放平台为它申请权限。");
  } else if (code == "26" || code == "27") {
    why = QStringLiteral("这个应用需要授权，请在开放平台确认应用的设置。");
  } else {
    why = QStringLiteral("开放平台拒绝了这组App Key。");
  }
  // Example: code "25" with "Invalid signature" gives the secret sentence plus "（25：Invalid
  // signature）"; no code but a message gives just "（message）" without a colon; neither gives the
  // sentence alone.
  QString platform = QString::fromLatin1(code);
  if (!platformMessage.isEmpty())
    platform += (platform.isEmpty() ? QString() : QStringLiteral("：")) + platformMessage;
  return platform.isEmpty() ? why : why + QStringLiteral("（%1）").arg(platform);
}

AppKeyDialog::AppKeyDialog(const HttpClient& http, Text gatewayUrl, const Clock& clock, Text runDirectory,
                           QWidget* parent)
    : QDialog(parent),
      m_http(http),
      m_gatewayUrl(std::move(gatewayUrl)),
      m_clock(clock),
      m_runDirectory(std::move(runDirectory)) {
  setObjectName(QStringLiteral("AppKeyDialog"));
  setWindowTitle(QStringLiteral("设置App Key"));
  // The dialog takes its parent's font and palette, so it looks like the splash it opens over.
  setAttribute(Qt::WA_WindowPropagation);

  auto* intro = new QLabel(QStringLiteral("填入您在开放平台申请的App Key和App Secret，\n"
                                          "检查通过后保存，以后启动时直接使用。"),
                           this);
  m_appKey = new QLineEdit(this);
  m_appKey->setObjectName(QStringLiteral("App Key"));
  m_appSecret = new QLineEdit(this);
  m_appSecret->setObjectName(QStringLiteral("App Secret"));
  m_appSecret->setEchoMode(QLineEdit::Password);
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("status"));
  m_status->setWordWrap(true);
  m_status->setMinimumHeight(40);
  m_confirm = new QPushButton(QStringLiteral("确定"), this);
  m_confirm->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("App Key："), m_appKey);
  form->addRow(QStringLiteral("App Secret："), m_appSecret);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_confirm);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addWidget(m_status);
  layout->addLayout(buttons);
  setFixedWidth(360);

  connect(m_confirm, &QPushButton::clicked, this, &AppKeyDialog::checkPair);
  connect(cancel, &QPushButton::clicked, this, &AppKeyDialog::reject);
}

AppKeyDialog::~AppKeyDialog() = default;

QString AppKeyDialog::statusText() const { return m_status->text(); }

// Only the boxes and "确定" are disabled while a check runs: "取消" stays usable to stop it, and a
// second check cannot start meanwhile.
void AppKeyDialog::setBusy(bool busy) {
  m_appKey->setEnabled(!busy);
  m_appSecret->setEnabled(!busy);
  m_confirm->setEnabled(!busy);
}

void AppKeyDialog::reject() {
  // A check under way ends with its transfer; its answer then finds nothing to report to.
  m_check.request_stop();
  QDialog::reject();
}

void AppKeyDialog::checkPair() {
  // Trimmed and turned into GBK before checking, so the bytes that are checked are the bytes saved
  // to app.xml.
  const Text appKey = toGbk(m_appKey->text().trimmed());
  const Text appSecret = toGbk(m_appSecret->text().trimmed());
  if (!isUsableKeyText(appKey) || !isUsableKeyText(appSecret)) {
    m_status->setText(QStringLiteral("请填写App Key和App Secret（只含字母、数字）。"));
    return;
  }
  setBusy(true);
  m_status->setText(QStringLiteral("正在检查……"));
  // Any earlier check has ended or been told to stop; it is joined before `m_check` takes the new
  // thread.
  if (m_check.joinable()) m_check.join();
  m_check = runInBackground(
      this,
      [this, appKey, appSecret](std::stop_token stop) {
        return checkAppKeyPair({appKey, appSecret}, m_http, m_gatewayUrl, m_clock, std::move(stop));
      },
      [this, appKey, appSecret](const AppKeyCheck& check) { checked(check, appKey, appSecret); });
}

void AppKeyDialog::checked(const AppKeyCheck& check, const Text& appKey, const Text& appSecret) {
  // A hidden dialog also skips the save below, so a pair whose check finishes after "取消" is never
  // written.
  if (!isVisible()) return;  // cancelled meanwhile
  setBusy(false);
  switch (check.outcome) {
    case AppKeyCheckOutcome::Accepted: {
      // Saved before `accept`, so whoever handles `finished` can already load app.xml.
      const OwnKeySave saved = saveOwnAppKey(m_runDirectory, {appKey, appSecret});
      if (!saved.saved) {
        m_status->setText(QStringLiteral("App Key已通过检查，但无法保存到：%1").arg(fromGbk(saved.failedPath)));
        return;
      }
      accept();
      return;
    }
    case AppKeyCheckOutcome::Refused:
      m_status->setText(QStringLiteral("接口没有接受这组App Key：") +
                        refusedPairText(check.platformCode, fromGbk(check.platformMessage)));
      // Most often the secret was mistyped: ready to type it again.
      m_appSecret->setFocus();
      m_appSecret->selectAll();
      return;
    case AppKeyCheckOutcome::NoAnswer:
      // A certificate failure is only filled in with NoAnswer, and it gets its own message so it
      // is not read as a network outage.
      if (!check.certificateFailure.empty()) {
        // Said so that a seller knows it is not the network, and what mends it.
        m_status->setText(QStringLiteral("无法安全连接接口服务器：它的证书没有通过验证，连接已停止。"
                                         "如果公司网络使用自己的证书，请在 options/network.ini 的 [route] ca_file "
                                         "中指定该证书文件。\n%1")
                              .arg(fromGbk(check.certificateFailure)));
      } else {
        m_status->setText(QStringLiteral("接口服务器没有应答，请检查网络后再试。"));
      }
      // Focus on "确定" so Enter tries again once the network is back.
      m_confirm->setFocus();
      return;
    // A stopped check says nothing more; its dialog is already closing.
    case AppKeyCheckOutcome::Cancelled:
      return;
  }
}

}  // namespace mirabex::app
