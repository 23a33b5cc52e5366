#include <QtTest>

#include "common/numtext.h"

class TestCommon : public QObject {
  Q_OBJECT
 private slots:
  void valOf_data();
  void valOf();
};

void TestCommon::valOf_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("value");
  QTest::newRow("plain") << "12" << 12.0;
}

void TestCommon::valOf() {
  QFETCH(QString, text);
  QFETCH(double, value);
  QCOMPARE(jx::valOf(text), value);
}

QTEST_MAIN(TestCommon)
#include "tst_common.moc"
