// The paper decision of the print run: every preset row against every kind of paper-selection
// entry, checked against the outcome table, and the worked examples with their exact figures.
#include <QtTest>

#include <cmath>

#include "printing/printplan.h"

using namespace jx;

namespace {

// One paper row; f adds to the height only. The tests look a row up as kRows[preset], so index has
// to equal the row's position in the array.
struct Row {
  int index;
  double w, h, f;
  bool landscape;
};

// The built-in paper rows: width, height and flap allowance in mm, and whether the row is "横".
const Row kRows[18] = {
    {0, 210, 297, 0, false},  {1, 182, 257, 0, false},  {2, 100, 148, 0, false},
    {3, 90, 205, 20, false},  {4, 205, 90, 0, true},    {5, 120, 235, 25, false},
    {6, 235, 120, 0, true},   {7, 119, 197, 25, false}, {8, 142, 205, 25, false},
    {9, 162, 229, 30, false}, {10, 190, 240, 30, false}, {11, 197, 267, 30, false},
    {12, 162, 114, 0, true},  {13, 148, 98, 0, true},   {14, 180, 115, 0, false},
    {15, 297, 210, 0, true},  {16, 257, 182, 0, true},  {17, 148, 100, 0, true},
};

// Turns the planned settings into text in their order, so one QCOMPARE on the lists checks kinds,
// values and sequence together.
QStringList texts(const QList<PlannedSetting>& settings) {
  QStringList out;
  for (const auto& s : settings) out << settingText(s);
  return out;
}

// Rounds to the nearest whole twip: 220 mm gives 12472.43 and so 12472, 307 mm gives 17404.71 and
// so 17405. The factor and the rounding have to agree with planPaper, because the settings are
// compared as exact text.
qint32 twips(double mm) { return qint32(std::nearbyint(mm * 56.6928714)); }

// Has to be spelled exactly as settingText spells a paper size setting.
QString paper(qint32 code) { return QStringLiteral("PaperSize %1").arg(code); }

}  // namespace

// Qt Test pairs each slot with the one of the same name plus "_data" and runs it once per data
// row, so the two have to be renamed together.
class TestPrintPlan : public QObject {
  Q_OBJECT
 private slots:
  void outcomeTable_data();
  void outcomeTable();
  void workedExamples_data();
  void workedExamples();
  void adjustmentDirection();
  void chosenEntryOfThePresetsPaper_data();
  void chosenEntryOfThePresetsPaper();
  void driverCode_data();
  void driverCode();
  void exactSheetForEveryPresetAndEntry();
};

// Columns: the inputs, then what the outcome table says reaches the printer.
void TestPrintPlan::outcomeTable_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<int>("selection");
  QTest::addColumn<int>("postcardCode");
  QTest::addColumn<QStringList>("settings");   // the exact ordered settings
  QTest::addColumn<int>("paperCode");          // the paper in effect at the end, 0 for none
  QTest::addColumn<int>("paperWidth");         // custom size in effect, twips (paper 256)
  QTest::addColumn<int>("paperHeight");
  QTest::addColumn<int>("orientation");
  QTest::addColumn<double>("offsetX");
  QTest::addColumn<double>("offsetY");

  // The table's places without adjustments; the adjustments (right and down on the sheet)
  // then move every place alike, turned onto a landscape page counter-clockwise.
  const double Uadj = 1.5, Radj = -2.5, U = 0, R = 0, SW = 203.2f;
  // D has to equal the driverCode that outcomeTable() puts in its inputs, just as Uadj, Radj and
  // SW have to equal the up, right and scale width used there.
  const qint32 D = 70;
  struct Entry { int index; const char* name; };
  // Entries 0, 1 and 2 each have their own case below; 4 stands for the driver's papers, which
  // take the default branch. Other tests use 3 and 5 for the same kind of entry.
  const Entry entries[] = {{0, "Auto-1"}, {1, "Auto-2"}, {2, "NoSetting"}, {4, "driver paper"}};

  for (const Row& row : kRows) {
    // A postcard code of 0 switches off the override of rows 2 and 17, so those two rows go
    // through both the override and the ordinary branches.
    for (int C : {0, 43}) {
      for (const Entry& e : entries) {
        const double W = row.w, H = row.h, F = row.f;
        const bool L = row.landscape;
        const int S = e.index;
        const bool overridePortrait = row.index == 0 || row.index == 1 || (row.index == 2 && C);
        const bool overrideLandscape =
            row.index == 15 || row.index == 16 || (row.index == 17 && C);
        // Rows other than 0, 1, 15 and 16 fall through to C, which is only used where one of the
        // two override flags is set.
        const int overrideCode = row.index == 0 || row.index == 15   ? 9
                                 : row.index == 1 || row.index == 16 ? 13
                                                                     : C;
        // The settings of the entry's step, the orientation, then the preset's override.
        QStringList settings;
        switch (S) {
          case 0:
            settings << paper(9) << paper(256)
                     << QStringLiteral("Width %1").arg(twips(10 + W))
                     << QStringLiteral("Height %1").arg(twips(10 + H + F));
            // A landscape row sends both sizes a second time with the sides exchanged, and the
            // later values win. Row 4 (205 x 90) first gets Width 12189 and Height 5669, then
            // Height 12189 and Width 5669.
            if (L)
              settings << QStringLiteral("Height %1").arg(twips(10 + W + F))
                       << QStringLiteral("Width %1").arg(twips(10 + H));
            break;
          case 1:
            settings << paper(9);
            // Only a portrait row needs the printable width for centring. The scale mode and
            // orientation come before the query because the width read depends on both.
            if (!L) settings << "ScaleMode 6" << "Orientation 1" << "ScaleWidth?";
            break;
          case 2: break;
          default: settings << paper(D);
        }
        // Sent for every entry, so a portrait row under Auto-2 has "Orientation 1" twice in its
        // list.
        settings << QStringLiteral("Orientation %1").arg(L ? 2 : 1);
        // The override comes last and so replaces whatever paper the entry chose, including the
        // custom size of Auto-1.
        if (overridePortrait || overrideLandscape) settings << paper(overrideCode);

        // The outcome table.
        int code = 0, pw = 0, ph = 0;
        double ox = 0, oy = 0;
        // Under an override Auto-2 still leaves a trace: the print sits 2 mm further left than
        // with the other entries.
        const double a = S == 1 ? -2 : 0;
        if (overridePortrait) {
          code = overrideCode;
          ox = -3 - R + a;
          oy = U - 3 + F;
        } else if (overrideLandscape) {
          code = overrideCode;
          ox = -R + a;
          oy = U - 6 + F;
        } else if (!L) {
          // Portrait without an override. The flap pushes the print down except on a driver paper:
          // for row 5 (flap 25) NoSetting gives -2 + 25 = 23, a driver paper just -2.
          switch (S) {
            case 0: code = 256; pw = twips(10 + W); ph = twips(10 + H + F);
                    ox = R - 2.5; oy = U - 5 + F; break;
            // Centres the row across the printable width: with a scale width of 203.2 and row 2
            // (100 wide), -2.5 + 103.2 / 2 = 49.1 before the adjustments.
            case 1: code = 9; ox = R - 2.5 + (SW - W) / 2; oy = U - 5 + F; break;
            case 2: ox = R - 5.5; oy = U - 2 + F; break;
            default: code = D; ox = R - 2.5; oy = U - 2;
          }
        } else {
          // Landscape without an override: rows 4, 6, 12 and 13, and row 17 when the postcard code
          // is 0.
          switch (S) {
            case 0: code = 256; pw = twips(10 + H); ph = twips(10 + W + F);
                    ox = R - 7.5 + F; oy = U + 5; break;
            // Here the centring uses a fixed 210 and runs down the page, so no scale width is
            // read: row 4 gives -5 + (210 - 90) / 2 = 55.
            case 1: code = 9; ox = R - 5.5 + F; oy = U - 5 + (210 - H) / 2; break;
            case 2: ox = R - 5.5 + F; oy = U + 208 - H; break;
            default: code = D; ox = -5; oy = -5;
          }
        }
        if (L) {
          // A quarter turn maps right on the sheet to down on the page, and down on the sheet to
          // left on the page. With 3 down and 4 right, row 4 on a driver paper goes from (-5, -5)
          // to (-8, -1).
          ox += -Uadj;
          oy += Radj;
        } else {
          ox += Radj;
          oy += Uadj;
        }
        // The postcard code is part of the name so that the 144 rows can be told apart. The values
        // have to follow the order of the addColumn calls.
        QTest::addRow("row %d %s C %d", row.index, e.name, C)
            << row.index << S << C << settings << code << pw << ph << (L ? 2 : 1) << ox << oy;
      }
    }
  }
}

void TestPrintPlan::outcomeTable() {
  QFETCH(int, preset);
  QFETCH(int, selection);
  QFETCH(int, postcardCode);
  QFETCH(QStringList, settings);
  QFETCH(int, paperCode);
  QFETCH(int, paperWidth);
  QFETCH(int, paperHeight);
  QFETCH(int, orientation);
  QFETCH(double, offsetX);
  QFETCH(double, offsetY);

  const Row& row = kRows[preset];
  PaperInputs in;
  in.preset = preset;
  in.landscape = row.landscape;
  in.width = row.w;
  in.height = row.h;
  in.flap = row.f;
  // A positive up is added to the downward offset, so it moves the print down the sheet.
  // landscapeTurn keeps its default here, and the expected offsets rely on that being the
  // counter-clockwise turn.
  in.up = 1.5;
  in.right = -2.5;
  in.selection = selection;
  in.driverCode = 70;
  in.postcardCode = postcardCode;
  const PaperPlan plan = planPaper(in, 203.2f);

  QCOMPARE(texts(plan.settings), settings);
  QCOMPARE(plan.readsScaleWidth, settings.contains("ScaleWidth?"));

  // What is in effect once every setting has been made.
  int code = 0, w = 0, h = 0, o = 0;
  // Settings are applied in order, so the last one of each kind counts. A kind that never occurs
  // stays 0, which is what the table expects for NoSetting without an override.
  for (const auto& s : plan.settings) {
    if (s.step == PaperStep::PaperSize) code = s.value;
    if (s.step == PaperStep::Width) w = s.value;
    if (s.step == PaperStep::Height) h = s.value;
    if (s.step == PaperStep::Orientation) o = s.value;
  }
  QCOMPARE(code, paperCode);
  // Auto-1 on an A4 row also sends a width and height, but the override then replaces paper 256,
  // so the sizes are compared only while the custom paper is in effect.
  if (paperCode == 256) {
    QCOMPARE(w, paperWidth);
    QCOMPARE(h, paperHeight);
  }
  QCOMPARE(o, orientation);
  // The tolerance absorbs the float rounding of the plan against figures computed here in double.
  QVERIFY2(std::fabs(plan.offsetX - offsetX) < 1e-4,
           qPrintable(QStringLiteral("OffsetX %1, expected %2").arg(plan.offsetX).arg(offsetX)));
  QVERIFY2(std::fabs(plan.offsetY - offsetY) < 1e-4,
           qPrintable(QStringLiteral("OffsetY %1, expected %2").arg(plan.offsetY).arg(offsetY)));
}

void TestPrintPlan::workedExamples_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<int>("selection");
  QTest::addColumn<double>("up");
  QTest::addColumn<double>("right");
  QTest::addColumn<int>("postcardCode");
  QTest::addColumn<double>("scaleWidth");
  QTest::addColumn<double>("x");
  QTest::addColumn<double>("y");
  QTest::addColumn<QStringList>("settings");
  QTest::addColumn<double>("printX");
  QTest::addColumn<double>("printY");
  QTest::addColumn<double>("offsetX");
  QTest::addColumn<double>("offsetY");

  // 10 + 210 = 220 mm gives 12472 twips and 10 + 297 = 307 mm gives 17405; the override then sends
  // 9 again. The offset of -3 puts a number set at 100 on 97.
  QTest::newRow("A4 Auto-1") << 0 << 0 << 0.0 << 0.0 << 0 << 0.0 << 100.0 << 100.0
      << QStringList{"PaperSize 9", "PaperSize 256", "Width 12472", "Height 17405",
                     "Orientation 1", "PaperSize 9"}
      << 97.0 << 97.0 << -3.0 << -3.0;
  QTest::newRow("envelope 120x235 NoSetting") << 5 << 2 << 0.0 << 0.0 << 0 << 0.0 << 100.0 << 100.0
      << QStringList{"Orientation 1"} << 94.5 << 123.0 << -5.5 << 23.0;
  QTest::newRow("envelope 120x235 driver paper") << 5 << 3 << 0.0 << 0.0 << 0 << 0.0 << 100.0
      << 100.0 << QStringList{"PaperSize 70", "Orientation 1"} << 97.5 << 98.0 << -2.5 << -2.0;
  QTest::newRow("postcard Auto-2 code 43") << 2 << 1 << 1.0 << 2.0 << 43 << 0.0 << 50.0 << 60.0
      << QStringList{"PaperSize 9", "ScaleMode 6", "Orientation 1", "ScaleWidth?",
                     "Orientation 1", "PaperSize 43"}
      << 47.0 << 58.0 << -3.0 << -2.0;
  // With no postcard code the row is centred: 2 - 2.5 + (200 - 100) / 2 = 49.5 across, and 1 - 5 =
  // -4 down.
  QTest::newRow("postcard Auto-2 code 0") << 2 << 1 << 1.0 << 2.0 << 0 << 200.0 << 50.0 << 60.0
      << QStringList{"PaperSize 9", "ScaleMode 6", "Orientation 1", "ScaleWidth?",
                     "Orientation 1"}
      << 99.5 << 56.0 << 49.5 << -4.0;
  QTest::newRow("envelope 205x90 Auto-1") << 4 << 0 << 0.0 << 0.0 << 0 << 0.0 << 100.0 << 100.0
      << QStringList{"PaperSize 9", "PaperSize 256", "Width 12189", "Height 5669",
                     "Height 12189", "Width 5669", "Orientation 2"}
      << 92.5 << 105.0 << -7.5 << 5.0;
  // Adjustments hold on a landscape page too, turned with the page (counter-clockwise).
  QTest::newRow("envelope 205x90 driver paper U3 R4") << 4 << 3 << 3.0 << 4.0 << 0 << 0.0 << 100.0
      << 100.0 << QStringList{"PaperSize 70", "Orientation 2"} << 92.0 << 99.0 << -8.0 << -1.0;
  QTest::newRow("envelope 205x90 NoSetting") << 4 << 2 << 0.0 << 0.0 << 0 << 0.0 << 100.0 << 100.0
      << QStringList{"Orientation 2"} << 94.5 << 218.0 << -5.5 << 118.0;
  QTest::newRow("B5 driver paper") << 1 << 3 << 0.0 << 0.0 << 0 << 0.0 << 100.0 << 100.0
      << QStringList{"PaperSize 70", "Orientation 1", "PaperSize 13"} << 97.0 << 97.0 << -3.0
      << -3.0;
  // The postcard code 43 has no effect here, because this row brings its own paper 13.
  QTest::newRow("B5 landscape") << 16 << 2 << 0.0 << 0.0 << 43 << 0.0 << 100.0 << 100.0
      << QStringList{"Orientation 2", "PaperSize 13"} << 100.0 << 94.0 << 0.0 << -6.0;
  QTest::newRow("A4 landscape") << 15 << 0 << 0.0 << 0.0 << 43 << 0.0 << 100.0 << 100.0
      << QStringList{"PaperSize 9", "PaperSize 256", "Width 17405", "Height 12472",
                     "Height 17405", "Width 12472", "Orientation 2", "PaperSize 9"}
      << 100.0 << 94.0 << 0.0 << -6.0;
  QTest::newRow("postcard landscape code 43") << 17 << 2 << 0.0 << 0.0 << 43 << 0.0 << 100.0
      << 100.0 << QStringList{"Orientation 2", "PaperSize 43"} << 100.0 << 94.0 << 0.0 << -6.0;
}

void TestPrintPlan::workedExamples() {
  QFETCH(int, preset);
  QFETCH(int, selection);
  QFETCH(double, up);
  QFETCH(double, right);
  QFETCH(int, postcardCode);
  QFETCH(double, scaleWidth);
  QFETCH(double, x);
  QFETCH(double, y);
  QFETCH(QStringList, settings);
  QFETCH(double, printX);
  QFETCH(double, printY);
  QFETCH(double, offsetX);
  QFETCH(double, offsetY);

  const Row& row = kRows[preset];
  // Filled by position, so this depends on the order of the members of PaperInputs; exchanging two
  // of the same type there would compile and feed wrong values here.
  PaperInputs in{preset, row.landscape, row.w, row.h, row.f, up, right, selection, 70,
                 postcardCode};
  const PaperPlan plan = planPaper(in, float(scaleWidth));
  QCOMPARE(texts(plan.settings), settings);
  QCOMPARE(plan.offsetX, float(offsetX));
  QCOMPARE(plan.offsetY, float(offsetY));
  QCOMPARE(float(plan.offsetX + x), float(printX));
  QCOMPARE(float(plan.offsetY + y), float(printY));
}

// Under the A4 override a positive R moves the number left; elsewhere it moves it right.
// One meaning everywhere: on the sheet as it leaves the printer, a positive right adjustment
// moves the print towards the sheet's right edge and a positive down adjustment towards its
// bottom edge, on every preset and entry, whichever way the printer turns landscape pages.
void TestPrintPlan::adjustmentDirection() {
  const int entries[] = {0, 1, 2, 4};
  for (const Row& row : kRows) {
    for (const int S : entries) {
      // 90 and -90 are the two ways a printer may turn a landscape page; 0 means the page is not
      // turned at all.
      for (const int turn : {90, -90, 0}) {
        PaperInputs in;
        in.preset = row.index;
        in.landscape = row.landscape;
        in.width = row.w;
        in.height = row.h;
        in.flap = row.f;
        in.selection = S;
        in.driverCode = 70;
        in.postcardCode = 43;
        in.landscapeTurn = turn;
        const PaperPlan p0 = planPaper(in, 200);
        in.right = 2;
        in.up = 0.5;
        const PaperPlan p1 = planPaper(in, 200);
        // Subtracting the unadjusted plan cancels base offsets, flap and centring, which leaves
        // only the move the adjustments cause.
        const QPointF page(p1.offsetX - p0.offsetX, p1.offsetY - p0.offsetY);
        // The page's move seen on the portrait sheet.
        QPointF sheet = page;
        // Undoes the turn. At 90 a page move of (-0.5, 2) becomes (2, 0.5) on the sheet; at -90 it
        // is (0.5, -2) that does. Using 2 and 0.5 rather than equal values exposes exchanged axes
        // as well as wrong signs.
        if (row.landscape && turn == 90) sheet = QPointF(page.y(), -page.x());
        if (row.landscape && turn == -90) sheet = QPointF(-page.y(), page.x());
        const QString where = QStringLiteral("row %1 entry %2 turn %3: sheet move %4, %5")
                                  .arg(row.index).arg(S).arg(turn).arg(sheet.x()).arg(sheet.y());
        QVERIFY2(qAbs(sheet.x() - 2) < 1e-4 && qAbs(sheet.y() - 0.5) < 1e-4, qPrintable(where));
      }
    }
  }
}

// A preset that takes its own paper keeps the driver paper chosen when that entry is the same
// paper (a second postcard entry, "258 Postcard" beside "043 Hagaki"), but not a borderless twin
// nor another paper.
void TestPrintPlan::chosenEntryOfThePresetsPaper_data() {
  QTest::addColumn<int>("preset");
  // The chosen entry always has code 258, so sent shows which side won: 258 when driverStandard
  // equals the preset's own code and the entry is not borderless, otherwise the preset's code.
  QTest::addColumn<int>("driverStandard");
  QTest::addColumn<bool>("borderless");
  QTest::addColumn<int>("sent");
  QTest::newRow("postcard, the second postcard entry") << 2 << 43 << false << 258;
  QTest::newRow("postcard, a borderless twin") << 2 << 43 << true << 43;
  QTest::newRow("postcard, another paper") << 2 << 0 << false << 43;
  QTest::newRow("landscape postcard") << 17 << 43 << false << 258;
  QTest::newRow("A4, a second A4 entry") << 0 << 9 << false << 258;
  QTest::newRow("B5 landscape, an A4 entry") << 16 << 9 << false << 13;
}

void TestPrintPlan::chosenEntryOfThePresetsPaper() {
  QFETCH(int, preset);
  QFETCH(int, driverStandard);
  QFETCH(bool, borderless);
  QFETCH(int, sent);
  const Row& row = kRows[preset];
  PaperInputs in;
  in.preset = preset;
  in.landscape = row.landscape;
  in.width = row.w;
  in.height = row.h;
  in.selection = 5;
  in.driverCode = 258;
  in.postcardCode = 43;
  in.driverStandard = driverStandard;
  in.driverBorderless = borderless;
  const PaperPlan plan = planPaper(in, 200);
  int last = 0;
  // The driver entry sends its paper before the preset does, so only the last paper size tells
  // what the sheet will be.
  for (const PlannedSetting& s : plan.settings)
    if (s.step == PaperStep::PaperSize) last = s.value;
  QCOMPARE(last, sent);
}

void TestPrintPlan::driverCode_data() {
  QTest::addColumn<QString>("entry");
  QTest::addColumn<int>("code");
  // The code is the run of digits at the start, three or four long, read as decimal: the leading
  // zero of "043" must not make it octal.
  QTest::newRow("three digits") << "009 A4" << 9;
  QTest::newRow("four digits") << "1234 Custom paper" << 1234;
  QTest::newRow("postcard") << "043 はがき" << 43;
  QTest::newRow("no blank") << "070" << 70;
}

void TestPrintPlan::driverCode() {
  QFETCH(QString, entry);
  QFETCH(int, code);
  QCOMPARE(driverPaperCode(entry), code);
  // These two names have the same sides in opposite order, and only the first contains "横". They
  // do not depend on the data row.
  QVERIFY(isLandscapePreset(QStringLiteral("長型４号封筒横205 x  90        00  0.3")));
  QVERIFY(!isLandscapePreset(QStringLiteral("長型４号封筒　 90 x 205        20  0.4")));
}

// A PDF file is the sheet: for every preset under every entry, the preset's paper as a portrait
// custom size, turned for a sheet wider than tall (the landscape rows and the postal transfer
// form), and the offsets exactly the adjustments.
void TestPrintPlan::exactSheetForEveryPresetAndEntry() {
  for (const Row& r : kRows) {
    for (int selection : {kSelectionAuto1, kSelectionAuto2, kSelectionNoSetting, 3, 5}) {
      for (const auto& [up, right] : {std::pair{0.0, 0.0}, std::pair{2.5, -1.5}}) {
        PaperInputs in;
        in.preset = r.index;
        in.width = r.w;
        in.height = r.h;
        in.flap = r.f;
        in.landscape = r.landscape;
        in.selection = selection;
        // Both codes differ from 256, so a driver paper leaking into the exact-sheet plan would
        // show in its settings.
        in.driverCode = selection == 3 ? 9 : 43;
        in.postcardCode = 43;
        in.up = up;
        in.right = right;
        in.exactSheet = true;
        const PaperPlan plan = planPaper(in, 199.0f);
        const QString where = QStringLiteral("preset %1, entry %2, up %3").arg(r.index).arg(selection).arg(up);
        // No 10 mm margin and no flap are added: row 4 gives Width 5102, Height 11622 and
        // Orientation 2. Orientation follows the sides rather than the landscape flag, so row 14
        // (180 x 115) is turned although its flag is false.
        QCOMPARE(texts(plan.settings),
                 (QStringList{paper(256), QStringLiteral("Width %1").arg(twips(std::min(r.w, r.h))),
                              QStringLiteral("Height %1").arg(twips(std::max(r.w, r.h))),
                              QStringLiteral("Orientation %1").arg(r.w > r.h ? 2 : 1)}));
        QVERIFY2(!plan.readsScaleWidth, qPrintable(where));
        // Exact equality works because 0, 2.5 and -1.5 are all represented exactly in float. The
        // adjustments are not exchanged here, even on a landscape row.
        QVERIFY2(plan.offsetX == float(right) && plan.offsetY == float(up), qPrintable(where));
        // The same inputs for a printer keep the driver rules.
        in.exactSheet = false;
        // One difference in settings or offsets is enough; without this check a planPaper that
        // treated every printer as an exact sheet would pass.
        QVERIFY2(planPaper(in, 199.0f).settings != plan.settings ||
                     planPaper(in, 199.0f).offsetX != plan.offsetX ||
                     planPaper(in, 199.0f).offsetY != plan.offsetY,
                 qPrintable(where));
      }
    }
  }
}

QTEST_MAIN(TestPrintPlan)
#include "tst_printplan.moc"
