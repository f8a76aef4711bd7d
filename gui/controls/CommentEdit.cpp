#include "CommentEdit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>

CommentEdit::CommentEdit(int limit, QWidget* parent) : QPlainTextEdit(parent), limit(limit) {}

QString CommentEdit::typedText() const {
    // toPlainText would also turn no-break spaces into plain ones.
    QString text = document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
    }
    return text;
}

int CommentEdit::length() const { return document()->characterCount() - 1; }

bool CommentEdit::fits(qsizetype added) {
    const QTextCursor cursor = textCursor();
    const qsizetype after = length() - (cursor.selectionEnd() - cursor.selectionStart()) + added;
    if (added > 0 && after > limit) {
        emit inputRejected();
        return false;
    }
    return true;
}

void CommentEdit::keyPressEvent(QKeyEvent* event) {
    // The keys that insert: Return and Enter a break, printable text and tab themselves.
    // Shortcuts such as paste carry a control character and pass; paste arrives below.
    qsizetype added = 0;
    const QString text = event->text();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        added = 1;
    } else if (!text.isEmpty() && (text.front().isPrint() || text.front() == u'\t')) {
        added = text.size();
    }
    if (fits(added)) {
        QPlainTextEdit::keyPressEvent(event);
    } else {
        event->accept();
    }
}

void CommentEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (fits(event->commitString().size())) {
        QPlainTextEdit::inputMethodEvent(event);
    } else {
        event->accept();
    }
}

void CommentEdit::insertFromMimeData(const QMimeData* source) {
    // Paste, drop and the middle-button paste all insert through here. A clipboard that
    // nobody owns offers no text, or no data at all; the base class must not see it.
    if (source == nullptr || !source->hasText()) {
        return;
    }
    if (fits(source->text().size())) {
        QPlainTextEdit::insertFromMimeData(source);
    }
}
