#pragma once
// A plain-text field of bounded length for the free texts of a patient (note, other
// information). A paste that would make the text longer than the bound is refused whole and the
// owner is told, so that it can say so: nothing is cut off unseen, and a pasted megabyte on one
// line never reaches the layout (which would hold the window for minutes).

#include <QPlainTextEdit>

#include <functional>

namespace tavlin::forms {

class FreeTextEdit : public QPlainTextEdit {
public:
    // Characters a free text may hold.
    static constexpr int kMaxLength = 10000;

    explicit FreeTextEdit(QWidget* parent = nullptr);

    // Called with the bound when a paste or a drop is refused for its length.
    void onRefused(std::function<void(int)> refused) { m_refused = std::move(refused); }

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    std::function<void(int)> m_refused;
};

} // namespace tavlin::forms
