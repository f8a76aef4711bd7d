#pragma once

#include <QPlainTextEdit>
#include <QString>

// The comment area. It refuses, whole, any input that would make the text longer than
// `limit` characters (UTF-16 code units, line breaks included) and says so through
// inputRejected; the limit also bounds the cost of laying out one long line, which grows
// with the square of its length when it has no place to wrap.
class CommentEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit CommentEdit(int limit, QWidget* parent = nullptr);

    // The text as typed: no-break spaces kept, each paragraph or line break one '\n'.
    QString typedText() const;
    int length() const;

    const int limit;

signals:
    void inputRejected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Whether replacing the selection by `added` characters stays within the limit;
    // emits inputRejected when it does not.
    bool fits(qsizetype added);
};
