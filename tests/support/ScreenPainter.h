#pragma once
// Paints known colours on the root window of the test X server ($DISPLAY)
// and moves its pointer, so a recording of the screen can be checked pixel by
// pixel. A square moving across a track, drawn from a thread of its own, keeps
// the pictures changing while the rest stays flat. Every call returns once
// the server has done what it was asked.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

struct xcb_connection_t;

class ScreenPainter {
public:
    ScreenPainter();
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    // Empty when the display answered; else why not.
    const QString& Error() const { return error_; }
    QSize ScreenSize() const { return size_; }

    void Fill(const QRect& area, QRgb colour);
    void Warp(QPoint where);

    // A `side` square of `colour` moving to and fro across `track` over
    // `background`, a step every frame of `framesPerSecond`.
    void StartMoving(const QRect& track, QRgb background, QRgb colour, int side = 16,
                     int framesPerSecond = 60);
    void StopMoving();

private:
    struct Connection;
    std::unique_ptr<Connection> conn_;
    QString error_;
    QSize size_;
    std::atomic<bool> moving_{false};
    std::thread mover_;
};

// Largest difference of the three channels.
int ColourDistance(QRgb a, QRgb b);
// The average colour of `area` of `image`.
QRgb AverageColour(const QImage& image, const QRect& area);
// Pixels of `area` further than `tolerance` from `colour`.
int PixelsAway(const QImage& image, const QRect& area, QRgb colour, int tolerance);
QString ColourText(QRgb c);
