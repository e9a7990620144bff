// whenModal with no modal window to wait for: the test that asked fails, at
// the line that asked, and nothing of it runs in a later test. Two of these
// tests fail by design; CTest passes this program only on exactly that output
// (tests/CMakeLists.txt).
#include "GuiTest.h"

#include <QDialog>

using namespace morvane::test;

namespace {
int strayBodies = 0; // bodies of the failing tests that ran all the same
} // namespace

class WhenModalTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { endModalWaits(); }

    // Nothing opens and the test ends at once: its cleanup fails it.
    void failsAtCleanupWhenNothingOpens()
    {
        whenModal([](QWidget*) { ++strayBodies; }); // this line is named in tests/CMakeLists.txt
    }

    // Nothing opens while the test waits past the deadline: the wait fails the
    // test from the event loop and leaves nothing pending.
    void failsWhenTheWaitRunsOut()
    {
        whenModal([](QWidget*) { ++strayBodies; }, std::chrono::milliseconds(100)); // named there too
        QTest::qWait(1000);
        QCOMPARE(endModalWaits(), 0);
    }

    // A later test's modal window runs that test's body alone, once.
    void aLaterModalRunsOnlyItsOwnBody()
    {
        QDialog dialog;
        QWidget* seen = nullptr;
        int bodies = 0;
        whenModal([&](QWidget* w) {
            seen = w;
            ++bodies;
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected)); // closed by whenModal after the body
        QCOMPARE(seen, static_cast<QWidget*>(&dialog));
        QCOMPARE(bodies, 1);
        QCOMPARE(strayBodies, 0);
        QCOMPARE(endModalWaits(), 0);
    }
};

MORVANE_GUI_TEST_MAIN(WhenModalTest)

#include "when_modal_test.moc"
