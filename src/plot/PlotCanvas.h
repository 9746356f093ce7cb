#pragma once
// The drawing area of the data plot. Paints the store's channels by min/max per pixel
// column (never every point), follows the newest data over a rolling window or keeps a
// fixed range, zooms (wheel: horizontal, Ctrl+wheel: vertical) and pans (drag) with the
// mouse, and shows a cursor that reads each channel's value. The horizontal axis is time,
// the row number, or one channel's values (the others drawn against it, row by row).
#include <QSet>
#include <QWidget>

#include <vector>

class PlotStore;

class PlotCanvas : public QWidget {
    Q_OBJECT

public:
    explicit PlotCanvas(const PlotStore& store, QWidget* parent = nullptr);

    static QColor channelColor(int channel);
    // The marks of an axis from lo to hi, about five at round steps, each with its label:
    // as many digits as tell neighbouring marks apart.
    static std::vector<std::pair<double, QString>> axisMarks(double lo, double hi);

    // Horizontal axis: seconds since collecting began, or row numbers.
    void setTimeAxis(bool time);
    bool timeAxis() const { return timeAxis_; }
    // Horizontal axis: the values of the channel of this name (empty: time or rows, as
    // above). The rolling window is then a number of rows, at most MaxXyRows: every
    // point of it is drawn.
    static constexpr qint64 MaxXyRows = 20000;
    void setXChannel(const QString& name);
    const QString& xChannel() const { return xChannel_; }
    // Width of the rolling window in axis units.
    void setSpan(double span);
    double span() const { return span_; }

    // Following: the range ends at the newest data. Off: the range stays where it is.
    void setFollowing(bool on);
    bool following() const { return following_; }
    // Vertical range from the values shown, or as zoomed and panned by hand.
    void setAutoScale(bool on);
    bool autoScale() const { return autoScale_; }
    // Back to following with auto-scale.
    void resetView();

    // Hidden channels are known by name: a channel keeps its state when it comes back
    // in another place after Clear.
    void setChannelShown(const QString& name, bool shown);
    bool channelShown(const QString& name) const;
    bool channelShown(int channel) const;

    // The range painted now.
    std::pair<double, double> xRange() const;
    // Each shown channel's value nearest to x, as "name=value", every value in full.
    QStringList readingsAt(double x) const;
    // x with as many digits as one pixel of the axis tells apart.
    QString cursorText(double x) const;
    // The legend (a swatch and the name of each shown channel) at the plot's top right,
    // for pictures of the plot.
    void paintLegend(QPainter& p) const;

    // The longest paint so far, in milliseconds.
    double paintMsMax() const { return paintMsMax_; }
    // Paints and their time together since the last reset.
    int paintCount() const { return paints_; }
    // The longest paint in this thread's CPU time (wall time less waiting for a CPU).
    double paintCpuMsMax() const { return paintCpuMsMax_; }
    double paintMsTotal() const { return paintMsTotal_; }
    void resetPaintMsMax()
    {
        paintMsMax_ = 0;
        paintMsTotal_ = 0;
        paintCpuMsMax_ = 0;
        paints_ = 0;
    }

signals:
    // The cursor moved: its x and the readings there.
    void cursorMoved(double x, const QStringList& readings);

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QRect plotArea() const;
    double xAt(double px) const;
    void holdRange();
    int xChannelIndex() const;
    // Indices [from, to) of a channel's points in the rows of the rolling window (x from
    // a channel).
    std::pair<qsizetype, qsizetype> rowWindow(int channel) const;
    std::pair<double, double> channelRange() const;
    void paintColumns(QPainter& p, const QRect& area, double xa, double xb, double ya, double yb,
                      const std::vector<std::vector<std::pair<double, double>>>& cols) const;
    void paintAgainstChannel(QPainter& p, const QRect& area, int xc, double xa, double xb, double ya,
                             double yb) const;

    const PlotStore& store_;
    bool timeAxis_ = true;
    QString xChannel_;
    qint64 heldRowEnd_ = 0;     // the last row of the window while not following (x from a channel)
    int leftMargin_ = 64;       // room for the widest value label
    double span_ = 10;
    bool following_ = true;
    bool autoScale_ = true;
    double x0_ = 0, x1_ = 10;   // the range while not following
    double y0_ = 0, y1_ = 1;    // the range while not auto-scaled (and the last one drawn)
    QSet<QString> hidden_;
    QPoint dragFrom_;
    bool dragging_ = false;
    int cursorPx_ = -1;
    double paintMsMax_ = 0;
    double paintMsTotal_ = 0;
    double paintCpuMsMax_ = 0;
    int paints_ = 0;
};
