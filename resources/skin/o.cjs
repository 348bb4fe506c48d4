/* Tunemill light skin (a Qt style sheet). Fonts stay as the program sets them. */

#Form1, QDialog, QMessageBox {
    background: #f3f5f7;
}

QToolTip {
    background: #27323d;
    color: #ffffff;
    border: none;
    border-radius: 4px;
    padding: 4px 6px;
}

/* Buttons */

QPushButton {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffffff, stop: 1 #f1f4f7);
    color: #1f2933;
    border: 1px solid #c3ccd5;
    border-radius: 5px;
    padding: 2px 10px;
}

QPushButton:focus {
    border-color: #3a8bb7;
}

QPushButton:hover {
    background: #e9f3f9;
    border-color: #3a8bb7;
}

QPushButton:pressed {
    background: #d3e7f2;
    border-color: #2d7199;
}

QPushButton:disabled {
    background: #eef0f2;
    color: #9aa5b1;
    border-color: #d8dde2;
}

/* The one button that starts the work stands out. */
QPushButton#PushButton2 {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #4297c4, stop: 1 #337fab);
    color: #ffffff;
    border-color: #2c6f96;
}

QPushButton#PushButton2:hover {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #4ea3cf, stop: 1 #3a8bb7);
}

QPushButton#PushButton2:pressed {
    background: #2c6f96;
}

QPushButton#PushButton2:disabled {
    background: #a9c6d6;
    color: #eef4f8;
    border-color: #a9c6d6;
}

/* Groups: white cards with the title inside, above the first row. */

QGroupBox {
    background: #ffffff;
    border: 1px solid #d5dbe1;
    border-radius: 6px;
}

QGroupBox::title {
    subcontrol-origin: border;
    subcontrol-position: top left;
    left: 10px;
    top: 3px;
    color: #2a6f96;
}

QGroupBox:disabled::title {
    color: #9aa5b1;
}

/* The folder row inside "Save Option". */
QGroupBox#Frame4 {
    background: #f6f8fa;
    border: 1px solid #e1e6eb;
    border-radius: 5px;
}

QRadioButton {
    background: transparent;
    color: #1f2933;
    spacing: 6px;
}

QRadioButton:disabled {
    color: #9aa5b1;
}

QRadioButton::indicator {
    width: 12px;
    height: 12px;
    border: 1px solid #93a1ae;
    border-radius: 7px;
    background: #ffffff;
}

QRadioButton::indicator:hover {
    border-color: #3a8bb7;
}

QRadioButton::indicator:checked {
    border-color: #2c6f96;
    background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
                                stop: 0 #3a8bb7, stop: 0.5 #3a8bb7, stop: 0.62 #ffffff, stop: 1 #ffffff);
}

/* Text fields */

QLineEdit, QComboBox {
    background: #ffffff;
    color: #1f2933;
    border: 1px solid #c3ccd5;
    border-radius: 4px;
    padding: 1px 6px;
    selection-background-color: #bcdcec;
    selection-color: #1f2933;
}

QLineEdit:hover, QComboBox:hover {
    border-color: #93a1ae;
}

QLineEdit:focus, QComboBox:focus {
    border-color: #3a8bb7;
}

QLineEdit:disabled, QComboBox:disabled {
    background: #f0f2f4;
    color: #9aa5b1;
    border-color: #dde2e7;
}

QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: center right;
    width: 20px;
    border: none;
    border-left: 1px solid #e1e6eb;
}

/* A triangle without a picture: the wedge of a conical gradient whose tip is
   at the bottom middle. */
QComboBox::down-arrow {
    width: 9px;
    height: 5px;
    background: qconicalgradient(cx: 0.5, cy: 1, angle: 63.4, stop: 0 #5b6875, stop: 0.146 #5b6875,
                                 stop: 0.151 transparent, stop: 1 transparent);
}

QComboBox::down-arrow:disabled {
    background: qconicalgradient(cx: 0.5, cy: 1, angle: 63.4, stop: 0 #b4bec8, stop: 0.146 #b4bec8,
                                 stop: 0.151 transparent, stop: 1 transparent);
}

QComboBox QAbstractItemView {
    background: #ffffff;
    border: 1px solid #c3ccd5;
    selection-background-color: #d3e7f2;
    selection-color: #1f2933;
    outline: none;
}

/* The file list */

QTreeWidget#ListView1 {
    background: #ffffff;
    alternate-background-color: #f5f8fb;
    qproperty-alternatingRowColors: true;
    border: 1px solid #c3ccd5;
    border-radius: 4px;
    selection-background-color: #d3e7f2;
    selection-color: #1f2933;
    outline: none;
}

QTreeWidget#ListView1::item:hover {
    background: #eaf3f8;
}

QTreeWidget#ListView1::item:selected {
    background: #d3e7f2;
    color: #1f2933;
}

QHeaderView::section {
    background: #eef1f4;
    color: #3b4754;
    border: none;
    border-bottom: 1px solid #d5dbe1;
    padding: 3px 6px;
}

QScrollBar:vertical, QScrollBar:horizontal {
    background: #f3f5f7;
    border: none;
    margin: 0;
}

QScrollBar:vertical {
    width: 12px;
}

QScrollBar:horizontal {
    height: 12px;
}

QScrollBar::handle {
    background: #c3ccd5;
    border-radius: 4px;
    margin: 2px;
}

QScrollBar::handle:vertical {
    min-height: 24px;
}

QScrollBar::handle:horizontal {
    min-width: 24px;
}

QScrollBar::handle:hover {
    background: #93a1ae;
}

QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
}

QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}

/* Progress */

QProgressBar#ProgressBar1 {
    background: #ffffff;
    color: #15394d;
    border: 1px solid #c3ccd5;
    border-radius: 5px;
    text-align: center;
}

QProgressBar#ProgressBar1::chunk {
    background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #a5d8ea, stop: 1 #86c5dd);
    border-radius: 4px;
}
