#pragma once
// Small controls the dialogs share in place of the skin pack's own: a colour
// button holding a Windows colour value (0x00BBGGRR), optionally with an
// automatic choice, and a track edit (a slider with its number beside it).

#include <QPushButton>
#include <QWidget>

class QSlider;
class QSpinBox;

// A Windows colour value as a Qt colour and back.
QColor ColorFromWindows(int Value);
int WindowsFromColor(const QColor& Color);

class TColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit TColorButton(QWidget* parent = nullptr);

    int Color() const { return m_color; }
    void SetColor(int Value);
    // The value the automatic entry stands for; without one (-1) the button
    // goes straight to the colour chooser.
    int AutomaticColor() const { return m_automatic; }
    void SetAutomaticColor(int Value);

signals:
    void ColorChanged(int Value);

private:
    void choose();
    void chooseOther();
    void repaintSwatch();

    int m_color = 0;
    int m_automatic = -1;
};

class TTrackEdit : public QWidget {
    Q_OBJECT
public:
    TTrackEdit(int Minimum, int Maximum, QWidget* parent = nullptr);

    int Value() const;
    void SetValue(int Value);

signals:
    void ValueChanged(int Value);

private:
    QSlider* m_slider;
    QSpinBox* m_edit;
};
