/*
 * Builds the option form of the settings page and keeps the shared settings in step with it. Each
 * control change calls publish, which replaces the context's settings with current(). current()
 * lays the form's values over m_kept, the last shown Options, so fields with no control here
 * survive. showOptions fills every control while m_showing holds publish back, then publishes
 * once. loadOptionsFile reads the options folder into the form, and saveOptionsFile writes the
 * form out and reports the result in a message box.
 */
#include "app/pages/settings_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "app/bridge/app_context.h"
#include "app/bridge/gbk_qstring.h"
#include "app/bridge/write_failure_reason.h"
#include "app/seams/message_box.h"

namespace mirabex::app {
namespace {

// These helpers build the fixed-geometry form: each one makes a child of parent at the given
// place, and edit and check also set an object name from a UTF-16 literal.
QLabel* label(const QString& text, QWidget* parent, int x, int y, int width, int height = 24) {
  auto* made = new QLabel(text, parent);
  made->setGeometry(x, y, width, height);
  return made;
}

QLineEdit* edit(const char16_t* name, QWidget* parent, int x, int y, int width) {
  auto* made = new QLineEdit(parent);
  made->setObjectName(QString::fromUtf16(name));
  made->setGeometry(x, y, width, 24);
  return made;
}

QCheckBox* check(const char16_t* name, const QString& text, QWidget* parent, int x, int y, int width) {
  auto* made = new QCheckBox(text, parent);
  made->setObjectName(QString::fromUtf16(name));
  made->setGeometry(x, y, width, 24);
  return made;
}

QGroupBox* group(const QString& title, QWidget* parent, int x, int y, int width, int height) {
  auto* made = new QGroupBox(title, parent);
  made->setGeometry(x, y, width, height);
  return made;
}

}  // namespace

SettingsPage::SettingsPage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("选择夹2"));
  tabs->setGeometry(7, 5, 687, 457);
  auto* tab = new QWidget;
  tabs->addTab(tab, QStringLiteral("宝贝采集设置"));

  QGroupBox* pictures = group(QStringLiteral("宝贝图片选项"), tab, 10, 6, 662, 88);
  m_downloadDescriptionPictures = check(u"选择框6", QStringLiteral("下载描述图片"), pictures, 15, 22, 120);
  m_taobaoOnly = check(u"选择框7", QStringLiteral("只下载淘宝空间图片"), pictures, 140, 22, 160);
  label(QStringLiteral("（只有“下载描述图片”选择时才有效）"), pictures, 305, 22, 300);
  label(QStringLiteral("描述图片下载失败处理方式："), pictures, 15, 54, 185);
  m_failedPictureHandling = new QComboBox(pictures);
  m_failedPictureHandling->setObjectName(QStringLiteral("组合框1"));
  m_failedPictureHandling->setGeometry(200, 54, 180, 24);
  m_failedPictureHandling->addItems(
      {QStringLiteral("保持不变"), QStringLiteral("删除图片"), QStringLiteral("重新下载 仍失败删除")});
  // Index 2 is the third choice, which current() stores as fallChoice 3, one above the index.
  m_failedPictureHandling->setCurrentIndex(2);
  label(QStringLiteral("（建议选择带删除的选项）"), pictures, 390, 54, 220);

  QGroupBox* info = group(QStringLiteral("宝贝信息选项"), tab, 10, 100, 662, 88);
  label(QStringLiteral("宝贝价格："), info, 15, 22, 75);
  m_priceAdjust = check(u"选择框1", QStringLiteral("价格调整"), info, 90, 22, 90);
  m_pricePercent = edit(u"编辑框4", info, 185, 22, 60);
  label(QStringLiteral("％ 保留小数位"), info, 250, 22, 100);
  m_priceDecimals = edit(u"编辑框6", info, 350, 22, 50);
  label(QStringLiteral("宝贝库存："), info, 15, 54, 75);
  m_uniformStock = check(u"选择框2", QStringLiteral("库存统一为"), info, 90, 54, 95);
  m_stockFigure = edit(u"编辑框5", info, 185, 54, 60);

  QGroupBox* replace = group(QStringLiteral("替换设置"), tab, 10, 194, 662, 150);
  const QString rowNames[3] = {QStringLiteral("替换一："), QStringLiteral("替换二："), QStringLiteral("替换三：")};
  const char16_t* fromNames[3] = {u"价格1", u"价格2", u"价格3"};
  const char16_t* toNames[3] = {u"价格11", u"价格22", u"价格33"};
  // The three replacement rows sit 28 pixels apart, so row 2 is at y = 20 + 2 * 28 = 76.
  for (int row = 0; row < 3; ++row) {
    const int y = 20 + row * 28;
    label(rowNames[row], replace, 15, y, 65);
    m_replaceFrom[row] = edit(fromNames[row], replace, 80, y, 220);
    label(QStringLiteral("-->"), replace, 310, y, 30);
    m_replaceTo[row] = edit(toNames[row], replace, 345, y, 220);
  }
  label(QStringLiteral(
            "说明： 替换只是简单的替换，比如QQ、手机号等\n       替换的对象是 宝贝标题跟宝贝描述信息里面的内容"),
        replace, 15, 106, 600, 38);

  QGroupBox* output = group(QStringLiteral("生成选项"), tab, 10, 350, 520, 60);
  m_layout4 = new QRadioButton(QStringLiteral("生成淘宝助理4.X数据"), output);
  m_layout4->setObjectName(QStringLiteral("单选框1"));
  m_layout4->setGeometry(15, 24, 180, 24);
  m_layout5 = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), output);
  m_layout5->setObjectName(QStringLiteral("单选框2"));
  m_layout5->setGeometry(220, 24, 180, 24);
  // Radio buttons that share a parent are exclusive, so checking this one unchecks the 4.X button.
  m_layout5->setChecked(true);

  // Placed on the tab control itself, in its coordinates, below the tab's groups.
  auto* save = new QPushButton(QStringLiteral("保存配置"), tabs);
  save->setObjectName(QStringLiteral("保存配置"));
  save->setGeometry(550, 408, 80, 32);
  // raise puts the button above the tab control's other children, so the page area does not cover
  // it.
  save->raise();
  connect(save, &QPushButton::clicked, this, &SettingsPage::saveOptionsFile);

  // The form's own values until options.ini is loaded.
  showOptions(Options{});

  // Every later change to a check box, text box, the drop-down or the 4.X radio button publishes a
  // fresh snapshot.
  for (QCheckBox* box : {m_downloadDescriptionPictures, m_taobaoOnly, m_priceAdjust, m_uniformStock})
    connect(box, &QCheckBox::toggled, this, &SettingsPage::publish);
  // findChildren searches recursively, so it reaches the text boxes inside every group, the
  // replacement fields included.
  for (QLineEdit* box : findChildren<QLineEdit*>())
    connect(box, &QLineEdit::textChanged, this, &SettingsPage::publish);
  connect(m_failedPictureHandling, &QComboBox::currentIndexChanged, this, &SettingsPage::publish);
  // Only m_layout4 is watched, because its toggled signal fires whichever of the two buttons the
  // user picks.
  connect(m_layout4, &QRadioButton::toggled, this, &SettingsPage::publish);
}

Options SettingsPage::current() const {
  // Starting from m_kept carries over the Options fields that have no control on this form.
  Options options = m_kept;
  options.download = m_downloadDescriptionPictures->isChecked();
  options.taobaoOnly = m_taobaoOnly->isChecked();
  options.taobaoOnlyEnabled = m_taobaoOnly->isEnabled();
  options.priceAdjust = m_priceAdjust->isChecked();
  options.uniformStock = m_uniformStock->isChecked();
  options.fallChoice = m_failedPictureHandling->currentIndex() + 1;  // 0 when the drop-down has no current item
  options.price = toGbk(m_pricePercent->text());
  options.priceNum = toGbk(m_priceDecimals->text());
  options.num = toGbk(m_stockFigure->text());
  Text* from[3] = {&options.replaceFrom1, &options.replaceFrom2, &options.replaceFrom3};
  Text* to[3] = {&options.replaceTo1, &options.replaceTo2, &options.replaceTo3};
  for (int row = 0; row < 3; ++row) {
    *from[row] = toGbk(m_replaceFrom[row]->text());
    *to[row] = toGbk(m_replaceTo[row]->text());
  }
  options.layout4Checked = m_layout4->isChecked();
  return options;
}

void SettingsPage::showOptions(const Options& options) {
  m_showing = true;
  m_kept = options;
  m_downloadDescriptionPictures->setChecked(options.download);
  m_taobaoOnly->setChecked(options.taobaoOnly);
  m_taobaoOnly->setEnabled(options.taobaoOnlyEnabled);
  m_priceAdjust->setChecked(options.priceAdjust);
  m_uniformStock->setChecked(options.uniformStock);
  // A fallChoice of 0 gives index -1, which leaves the drop-down with no current item; a
  // fallChoice of 3 selects the third entry.
  m_failedPictureHandling->setCurrentIndex(options.fallChoice - 1);
  m_pricePercent->setText(fromGbk(options.price));
  m_priceDecimals->setText(fromGbk(options.priceNum));
  m_stockFigure->setText(fromGbk(options.num));
  const Text* from[3] = {&options.replaceFrom1, &options.replaceFrom2, &options.replaceFrom3};
  const Text* to[3] = {&options.replaceTo1, &options.replaceTo2, &options.replaceTo3};
  for (int row = 0; row < 3; ++row) {
    m_replaceFrom[row]->setText(fromGbk(*from[row]));
    m_replaceTo[row]->setText(fromGbk(*to[row]));
  }
  (options.layout4Checked ? m_layout4 : m_layout5)->setChecked(true);
  m_showing = false;
  publish();
}

void SettingsPage::publish() {
  // One snapshot for the whole load, not one per control it sets.
  if (m_showing) return;
  m_context.settings.replace(current());
}

void SettingsPage::loadOptionsFile() {
  Options options = current();
  // The file is read into a copy of current(), and showOptions then displays and publishes the
  // result.
  loadOptions(m_context.engine.optionsFolder(), options);
  showOptions(options);
}

void SettingsPage::saveOptionsFile() {
  Options options = current();
  const OptionsSaveResult result = saveOptions(m_context.engine.optionsFolder(), options);
  // failurePolicy and outputLayout are taken from options after saveOptions has received it, so
  // the published settings carry them from now on.
  m_kept.failurePolicy = options.failurePolicy;
  m_kept.outputLayout = options.outputLayout;
  publish();
  // An empty failed-picture choice is reported ahead of any write failure. A failure that names a
  // path also says why that folder or file could not be made.
  if (result.stoppedAtEmptyChoice) {
    MessageBox::information(this, QStringLiteral("信息："), QStringLiteral("请设置图片下载失败处理方式"));
  } else if (!result.written) {
    QString text = fromGbk(result.reason);
    if (!result.failedPath.empty()) {
      const QString path = fromGbk(result.failedPath);
      text += QStringLiteral("\n原因：") +
              (result.folderFailed ? folderCreateFailureReason(path) : fileWriteFailureReason(path));
    }
    MessageBox::warning(this, QStringLiteral("提示"), text);
  } else {
    MessageBox::information(this, QStringLiteral("提示"), QStringLiteral("已经保存！"));
  }
}

}  // namespace mirabex::app
