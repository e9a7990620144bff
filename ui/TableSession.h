#pragma once

#include "DataViewData.h"
#include "RecordCommands.h"
#include "TableOperations.h"
#include "Workspace.h"

#include <QObject>

class QDialog;
class QWidget;

namespace morvane {

// What the forms work on: the one Workspace, what the table operations show in
// the data view, and the operations themselves. The forms receive it from the
// program; a form that changes what the data view shows calls syncViews(),
// and the data view brings its widgets in line on `changed`.
class TableSession : public QObject {
    Q_OBJECT
public:
    TableSession();
    ~TableSession() override;

    Workspace ws;
    DataViewData view;
    TableOperations ops;
    RecordCommands records;
    // The window a message goes over when no modal window is in front.
    QWidget* messageParent = nullptr;

    // Brings the data view's widgets in line with `view` (before a message
    // box, a repaint, or the end of a handler).
    void syncViews() { emit changed(); }

signals:
    void changed();
};

// Shows a form modally, restoring it first if it is minimised.
int showModal(QDialog* dialog);

} // namespace morvane
