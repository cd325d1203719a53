#pragma once

#include <QWidget>

namespace ov {

// The root view: everything the terminal shows lives inside it.
class OrvaneApp : public QWidget {
    Q_OBJECT
public:
    explicit OrvaneApp(QWidget* parent = nullptr);
};

}  // namespace ov
