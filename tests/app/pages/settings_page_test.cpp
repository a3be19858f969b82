// The "配置" page against options.ini: load into the controls, save from them, the messages, and
// what the running collection sees.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

#include "app/bridge/app_context.h"
#include "app/bridge/gbk_qstring.h"
#include "app/pages/settings_page.h"
#include "app/seams/message_box.h"
#include "run_directory.h"
#include "toolkit/ini_file.h"

namespace mirabex::app {
namespace {

// One page over its own run directory, loaded as start-up loads it.
struct PageFixture {
  // Members are destroyed in reverse order: page, context, list, settings, engine and run. The
  // page is therefore gone before what it was built over, and the run directory is removed last.
  testing::RunDirectory run;
  std::unique_ptr<EngineContext> engine;
  LiveOptions settings;
  ItemList list;
  std::unique_ptr<AppContext> context;
  std::unique_ptr<SettingsPage> page;

  // A default QString{} is null and writes no options.ini. An empty but non-null string would
  // write an empty file instead.
  explicit PageFixture(const QString& optionsIni = {}) {
    if (!optionsIni.isNull()) run.writeOptions(optionsIni.toStdString());
    rebuild();
  }
  void rebuild() {
    // The old page is dropped before the engine and context it was built over are replaced, so it
    // never outlives them.
    page.reset();
    // A fresh engine on each rebuild, over the options folder in GBK, so a rebuild reads what the
    // last save wrote to disk.
    engine = std::make_unique<EngineContext>(optionsFolder());
    // settings and list are fixture members that rebuild does not recreate. The tests read
    // fixture.settings to see what the page pushed to the running collection, before and after a
    // rebuild.
    context = std::make_unique<AppContext>(
        AppContext{toGbk(QString::fromStdString(run.path().string())), *engine, settings, list});
    page = std::make_unique<SettingsPage>(*context, nullptr);
    // The controls reflect options.ini only after this call, the same step start-up takes.
    page->loadOptionsFile();
  }
  // Paths are handed over as GBK Text, the form EngineContext and optionsFilePath take.
  Text optionsFolder() const { return toGbk(QString::fromStdString(run.options().string())); }
  template <typename T>
  T* control(const char* name) const {
    // Looks the control up by its object name, the Chinese form name, among all of the page's
    // descendants.
    T* found = page->findChild<T*>(QString::fromUtf8(name));
    // A missing control ends the whole test run at once, rather than a null pointer being
    // dereferenced in a later comparison.
    if (!found) qFatal("no control %s", name);
    return found;
  }
  // Loads from disk on every call, so it shows what the last save actually wrote.
  IniFile file() const { return IniFile::load(optionsFilePath(optionsFolder())); }
};

MessageBox::Shown lastMessage() {
  const auto shown = MessageBox::shown();
  // With nothing recorded it gives a default Shown, so title and text comparisons fail on empty
  // strings instead of calling last() on an empty list.
  return shown.isEmpty() ? MessageBox::Shown{} : shown.last();
}

}  // namespace

class SettingsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // Message boxes are recorded instead of shown, so a test never blocks on a dialog. Clearing
    // the list makes each test's counts start from zero.
    MessageBox::setRecording(true);
    MessageBox::clearShown();
  }

  void loadSetsControls_data() {
    QTest::addColumn<QString>("ini");  // null: no options.ini at all
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("taobaoOnly");
    QTest::addColumn<bool>("taobaoOnlyEnabled");
    QTest::addColumn<int>("fallIndex");
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("layout4");

    // With no file the form's own choices stand: combo index 2, failure policy 3, an empty price
    // and the 单选框2 layout, which is 5.
    QTest::newRow("no file") << QString() << false << false << false << 2 << 3 << QString() << false;
    // The load maps fall to index fall-1 and to policy fall. Here fall=1 gives index 0 and policy
    // 1, and type=4 ticks 单选框1.
    QTest::newRow("download on enables taobao-only")
        << QStringLiteral("[DL_PIC]\ndownload=真\ntaobao_only=真\nfall=1\n[PR_INFO]\nprice=120\n[SAVE]\ntype=4\n")
        << true << true << true << 0 << 1 << QStringLiteral("120") << true;
    // The taobao-only box keeps its tick but is disabled, because download is 假. fall=2 gives
    // index 1 and policy 2.
    QTest::newRow("download off disables a ticked taobao-only")
        << QStringLiteral("[DL_PIC]\ndownload=假\ntaobao_only=真\nfall=2\n") << false << true << false << 1 << 2
        << QString() << false;
    // download=1 and taobao_only=true are both read as unticked, so the row matches the no-file
    // row.
    QTest::newRow("only 真 counts as checked") << QStringLiteral("[DL_PIC]\ndownload=1\ntaobao_only=true\n")
                                               << false << false << false << 2 << 3 << QString() << false;
    // fall=7 has no combo entry, so the index stays at 2 while the policy becomes 0. type=x is not
    // 4, so the 单选框2 layout stays.
    QTest::newRow("unknown fall keeps the form's choice and no policy")
        << QStringLiteral("[DL_PIC]\nfall=7\n[SAVE]\ntype=x\n") << false << false << false << 2 << 0 << QString()
        << false;
  }
  void loadSetsControls() {
    QFETCH(QString, ini);
    QFETCH(bool, download);
    QFETCH(bool, taobaoOnly);
    QFETCH(bool, taobaoOnlyEnabled);
    QFETCH(int, fallIndex);
    QFETCH(int, policy);
    QFETCH(QString, price);
    QFETCH(bool, layout4);
    PageFixture fixture(ini);

    QCOMPARE(fixture.control<QCheckBox>("选择框6")->isChecked(), download);
    QCOMPARE(fixture.control<QCheckBox>("选择框7")->isChecked(), taobaoOnly);
    QCOMPARE(fixture.control<QCheckBox>("选择框7")->isEnabled(), taobaoOnlyEnabled);
    QCOMPARE(fixture.control<QComboBox>("组合框1")->currentIndex(), fallIndex);
    QCOMPARE(fixture.control<QLineEdit>("编辑框4")->text(), price);
    QCOMPARE(fixture.control<QRadioButton>("单选框1")->isChecked(), layout4);
    QCOMPARE(fixture.control<QRadioButton>("单选框2")->isChecked(), !layout4);
    // Loading alone must already push download, policy and layout into the live options, before
    // any save.
    const Options live = fixture.settings.snapshot();
    QCOMPARE(static_cast<int>(live.failurePolicy), policy);
    QCOMPARE(static_cast<int>(live.outputLayout), layout4 ? 4 : 5);
    QCOMPARE(live.download, download);
  }

  // Ticking "下载描述图片" later does not enable "只下载淘宝空间图片"; only a load decides.
  void taobaoOnlyFollowsDownloadOnlyAtLoad() {
    PageFixture fixture(QStringLiteral("[DL_PIC]\ndownload=假\n"));
    // click() toggles the box and emits its signals as a user click would, yet 选择框7 stays
    // disabled.
    fixture.control<QCheckBox>("选择框6")->click();
    QVERIFY(!fixture.control<QCheckBox>("选择框7")->isEnabled());
  }

  void saveAndLoadRoundTripThroughControls() {
    PageFixture fixture;
    fixture.control<QCheckBox>("选择框6")->setChecked(true);
    fixture.control<QCheckBox>("选择框2")->setChecked(true);
    fixture.control<QComboBox>("组合框1")->setCurrentIndex(1);
    fixture.control<QLineEdit>("编辑框4")->setText(QStringLiteral("85"));
    fixture.control<QLineEdit>("编辑框6")->setText(QStringLiteral("2"));
    fixture.control<QLineEdit>("编辑框5")->setText(QStringLiteral("9"));
    fixture.control<QLineEdit>("价格1")->setText(QStringLiteral("甲"));
    fixture.control<QLineEdit>("价格11")->setText(QStringLiteral("A"));
    fixture.control<QLineEdit>("价格2")->setText(QStringLiteral("乙"));
    fixture.control<QLineEdit>("价格22")->setText(QStringLiteral("B"));
    fixture.control<QLineEdit>("价格3")->setText(QStringLiteral("丙"));
    fixture.control<QLineEdit>("价格33")->setText(QStringLiteral("C"));
    fixture.control<QRadioButton>("单选框1")->setChecked(true);
    // The layout the collection uses changes on save only.
    QCOMPARE(static_cast<int>(fixture.settings.snapshot().outputLayout), 5);

    // 选择框7 was never ticked, so the save must write taobao_only as 假 even though download is now
    // on.
    fixture.control<QPushButton>("保存配置")->click();

    // The success message comes with title 提示. The failure tests below check that it does not
    // appear.
    QCOMPARE(lastMessage().title, QStringLiteral("提示"));
    QCOMPARE(lastMessage().text, QStringLiteral("已经保存！"));
    const IniFile file = fixture.file();
    QCOMPARE(fromGbk(file.value("DL_PIC", "download")), QStringLiteral("真"));
    QCOMPARE(fromGbk(file.value("DL_PIC", "taobao_only")), QStringLiteral("假"));
    // Combo index 1 is saved as fall=2, index plus one, the inverse of the load's mapping.
    QCOMPARE(file.value("DL_PIC", "fall"), Text("2"));
    // The boxes do not map to keys by their digits: 价格11 goes to to1, 价格22 goes to to3 and 价格33
    // goes to to2.
    QCOMPARE(file.value("REPLACE", "to1"), Text("A"));
    QCOMPARE(file.value("REPLACE", "to3"), Text("B"));
    QCOMPARE(file.value("REPLACE", "to2"), Text("C"));
    // The ticked 单选框1 is saved as type 4.
    QCOMPARE(file.value("SAVE", "type"), Text("4"));
    const Options saved = fixture.settings.snapshot();
    QCOMPARE(static_cast<int>(saved.outputLayout), 4);
    // The policy follows the saved fall of 2.
    QCOMPARE(static_cast<int>(saved.failurePolicy), 2);

    // A new engine, context and page reload options.ini from disk. Each control must then show
    // what was typed before the save.
    fixture.rebuild();
    QVERIFY(fixture.control<QCheckBox>("选择框6")->isChecked());
    // Enabled this time, because the reload finds download=真.
    QVERIFY(fixture.control<QCheckBox>("选择框7")->isEnabled());
    QVERIFY(fixture.control<QCheckBox>("选择框2")->isChecked());
    QCOMPARE(fixture.control<QComboBox>("组合框1")->currentIndex(), 1);
    QCOMPARE(fixture.control<QLineEdit>("编辑框4")->text(), QStringLiteral("85"));
    QCOMPARE(fixture.control<QLineEdit>("编辑框6")->text(), QStringLiteral("2"));
    QCOMPARE(fixture.control<QLineEdit>("编辑框5")->text(), QStringLiteral("9"));
    QCOMPARE(fixture.control<QLineEdit>("价格2")->text(), QStringLiteral("乙"));
    QCOMPARE(fixture.control<QLineEdit>("价格22")->text(), QStringLiteral("B"));
    QCOMPARE(fixture.control<QLineEdit>("价格33")->text(), QStringLiteral("C"));
    QVERIFY(fixture.control<QRadioButton>("单选框1")->isChecked());
  }

  void everyControlChangeReachesTheCollection() {
    PageFixture fixture;
    // Each change reaches the live options as it happens, with no save needed.
    fixture.control<QCheckBox>("选择框1")->click();
    fixture.control<QLineEdit>("编辑框4")->setText(QStringLiteral("150"));
    fixture.control<QRadioButton>("单选框1")->click();
    const Options live = fixture.settings.snapshot();
    QVERIFY(live.priceAdjust);
    QCOMPARE(live.price, Text("150"));
    QVERIFY(live.layout4Checked);
    // The radio click sets layout4Checked at once, but outputLayout stays 5 until a save.
    QCOMPARE(static_cast<int>(live.outputLayout), 5);
  }

  void saveWithoutFailureChoiceAsksForIt() {
    PageFixture fixture;
    fixture.control<QCheckBox>("选择框6")->setChecked(true);
    // Index -1 is a combo with no entry chosen, which the save must refuse.
    fixture.control<QComboBox>("组合框1")->setCurrentIndex(-1);
    fixture.control<QLineEdit>("编辑框4")->setText(QStringLiteral("77"));
    fixture.control<QPushButton>("保存配置")->click();

    // The question uses its own title, 信息：, not 提示.
    QCOMPARE(lastMessage().text, QStringLiteral("请设置图片下载失败处理方式"));
    QCOMPARE(lastMessage().title, QStringLiteral("信息："));
    const IniFile file = fixture.file();
    // download is already on disk but price is not. The refusal therefore comes after [DL_PIC] is
    // written and before [PR_INFO] is.
    QCOMPARE(fromGbk(file.value("DL_PIC", "download")), QStringLiteral("真"));
    QCOMPARE(file.value("PR_INFO", "price"), Text());
  }

  // The options cannot be written: the user hears where and why, not "已经保存！".
  void saveFailureNamesPathAndReason_data() {
    QTest::addColumn<bool>("folderIsAFile");  // else options.ini is a folder
    QTest::addColumn<QString>("reason");
    // The reason text differs for each way the write is blocked, and the message must end with it.
    QTest::newRow("options folder is a file") << true << QStringLiteral("原因：“options”是文件，不是文件夹");
    QTest::newRow("options.ini is a folder") << false << QStringLiteral("原因：这是一个文件夹");
  }
  void saveFailureNamesPathAndReason() {
    QFETCH(bool, folderIsAFile);
    QFETCH(QString, reason);
    PageFixture fixture;
    // Starts from the options folder. Each branch puts something in the way of writing
    // options.ini.
    std::filesystem::path blocked = fixture.run.options();
    if (folderIsAFile) {
      // Replaces the options folder with a plain file of the same name.
      std::filesystem::remove_all(blocked);
      testing::writeBytes(blocked, "not a folder");
    } else {
      // A folder where options.ini should be, so the file itself cannot be opened for writing.
      blocked /= "options.ini";
      std::filesystem::create_directories(blocked);
    }
    fixture.control<QPushButton>("保存配置")->click();

    // Exactly one message, the error, with no success message shown after it.
    QCOMPARE(MessageBox::shown().size(), 1);
    QVERIFY(lastMessage().text != QStringLiteral("已经保存！"));
    // The message must name the blocked path in full, the options folder or options.ini depending
    // on the row.
    QVERIFY2(lastMessage().text.contains(QString::fromStdString(blocked.string())),
             qPrintable(lastMessage().text));
    QVERIFY2(lastMessage().text.endsWith(reason), qPrintable(lastMessage().text));
  }
};

}  // namespace mirabex::app

// Creates the application the widgets need and runs every private slot as a test, with init before
// each one.
QTEST_MAIN(mirabex::app::SettingsPageTest)
#include "settings_page_test.moc"
