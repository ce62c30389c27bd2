# Precompiled headers. Qt, QCoro and the JSON library are most of the compile time of nearly every file, so
# each heavy target parses them once instead of once per file.
#
#   oru_precompile(<target> [TESTS])   TESTS adds GoogleTest for test binaries
#
# On in the debug preset: with unity batches most test binaries are one batch, so without it each parses
# these headers and instantiates their templates again. A fresh Debug + sanitizer tree takes about an eighth
# less processor time with it, and the test batches about half; times of single files on a loaded machine
# mislead, so compare the processor time of whole builds.
option(ORU_PCH "Precompiled headers for the App, host and test targets" OFF)
#
# Only headers that every target using the list can reach go in it (OruEngine's libraries, which every App,
# host and test target links): a header from a library a target doesn't link would break its build.
set(ORU_PCH_HEADERS
    <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer>
    <QString> <QStringList> <QTimer> <QUrl> <QVariant>
    <QApplication> <QColor> <QHBoxLayout> <QImage> <QLabel> <QPainter> <QVBoxLayout> <QWidget>
    <qcoro/qcorotask.h>
    <nlohmann/json.hpp>)
# Not Qt Test: its headers read defines that differ per target (the test data folders).
set(ORU_PCH_TEST_HEADERS <gtest/gtest.h> <QTemporaryDir>)

function(oru_precompile target)
    if(NOT ORU_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
    set(headers ${ORU_PCH_HEADERS})
    if(ARG_TESTS)
        list(APPEND headers ${ORU_PCH_TEST_HEADERS})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
