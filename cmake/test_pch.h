// The test programs' precompiled header: the shared one, GoogleTest and GoogleMock, and the Qt headers most tests
// name, which every test unit would parse again.
#pragma once
#include "pch.h"
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
