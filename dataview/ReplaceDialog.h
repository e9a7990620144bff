#pragma once

#include "FindReplace.h"

#include <QDialog>

#include <memory>

namespace morvane {

namespace Ui {
class ReplaceDialog;
}

// «Заменить» (window `Replace`): the column of the grid to work in
// (`ReplaceColumn`), the text to find (`FindText`) and its replacement
// (`ReplaceText`), whether the whole value is to match (`WholeValue`) and
// case counts (`MatchCase`); «Найти далее» (`FindNext`) and «Заменить все»
// (`ReplaceAll`) are told to the data view, which does them. It stays open
// beside the data view, so the user sees each row found.
class ReplaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReplaceDialog(QWidget* parent);
    ~ReplaceDialog() override;

    // The columns to choose from, `current` chosen when it is one of them;
    // the same titles as before keep the choice the user made.
    void setColumns(const QStringList& titles, int current);
    // «Заменить все» is off for a table open for viewing only.
    void setReplaceEnabled(bool on);
    // What the user asked, the texts in UTF-8.
    ReplaceRequest request() const;

signals:
    void findNextClicked();
    void replaceAllClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::ReplaceDialog> ui_;
};

} // namespace morvane
