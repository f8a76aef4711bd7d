#include "CopyChoice.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

#ifdef Q_OS_UNIX
// A drop-down as assistive technology sees it, named by its own name, its text the value;
// its children the list and the text field, as Qt's own has them.
class CopyChoiceAccessible : public QAccessibleWidget {
public:
    explicit CopyChoiceAccessible(CopyChoice* choice)
        : QAccessibleWidget(choice, QAccessible::ComboBox), choice_(choice) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return choice_->accessibleName();
        if (t == QAccessible::Value) return choice_->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = choice_->view()->isVisible();
        s.editable = true;
        return s;
    }
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(choice_->view());
        if (index == 1) return QAccessible::queryAccessibleInterface(choice_->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        if (child->object() == choice_->view()) return 0;
        if (child->object() == choice_->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QRect field(choice_->lineEdit()->mapToGlobal(QPoint(0, 0)),
                          choice_->lineEdit()->size());
        return field.contains(x, y) ? child(1) : nullptr;
    }
    // The text field never takes the focus itself (the drop-down stands in for it), yet it
    // is where the typing goes.
    QAccessibleInterface* focusChild() const override { return child(1); }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(),
                QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& action) override {
        if (action != QAccessibleActionInterface::showMenuAction() &&
            action != QAccessibleActionInterface::pressAction()) {
            return;
        }
        if (choice_->view()->isVisible()) {
            choice_->hidePopup();
        } else {
            choice_->showPopup();
        }
    }

private:
    CopyChoice* choice_;
};

QAccessibleInterface* accessibleForChoice(const QString& className, QObject* object) {
    auto* choice = qobject_cast<CopyChoice*>(object);
    return choice != nullptr && className == "CopyChoice" ? new CopyChoiceAccessible(choice)
                                                          : nullptr;
}
#endif

}  // namespace

CopyChoice::CopyChoice(const QString& name, std::function<void(const QString&)> announce,
                       QWidget* parent)
    : QComboBox(parent) {
#ifdef Q_OS_UNIX
    static const bool factoryInstalled = (QAccessible::installFactory(&accessibleForChoice), true);
    (void)factoryInstalled;
    // With the list closed an entry is chosen by the arrow keys; in the open list the reader
    // follows the list itself.
    connect(this, &QComboBox::currentIndexChanged, this, [this, announce](int index) {
        if (index >= 0 && hasFocus() && !view()->isVisible()) announce(itemText(index));
    });
#else
    (void)announce;
#endif
    setAccessibleName(name);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);  // typed text is no entry
    // Typed text stays as typed. The default completer would complete a prefix inline and,
    // when the box loses focus, replace the text by an entry matched regardless of case;
    // without it only an exact entry selects that entry.
    setCompleter(nullptr);
    addItems({"Linkes Ohr", "Rechtes Ohr"});
    setCurrentIndex(-1);
    setEditText("");
}
