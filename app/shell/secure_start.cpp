#include "shell/secure_start.h"

#include <sys/auxv.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>

namespace {

// Variables that name folders or files of code that Qt, GTK (under Qt's GTK
// theme), GIO and the OpenGL drivers would load.
constexpr const char* kCodeVariables[] = {
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_GENERIC_PLUGINS",
    "QT_QPA_PLATFORMTHEME",
    "QT_STYLE_OVERRIDE",
    "QT_IM_MODULE",
    "GTK_PATH",
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GTK_IM_MODULE_FILE",
    "GDK_PIXBUF_MODULE_FILE",
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    "LIBGL_DRIVERS_PATH",
    "__EGL_VENDOR_LIBRARY_DIRS",
    "__EGL_VENDOR_LIBRARY_FILENAMES",
    "VK_ICD_FILENAMES",
    "VK_LAYER_PATH",
};

// Qt's own options that take a folder of plugins as their value.
constexpr const char* kCodeOptions[] = {"-platformpluginpath", "--platformpluginpath"};

bool IsCodeOption(const char* argument) {
  for (const char* option : kCodeOptions)
    if (std::strcmp(argument, option) == 0) return true;
  return false;
}

}  // namespace

bool InSecureMode() { return getauxval(AT_SECURE) != 0; }

void RestrictPluginLoading(int& argc, char** argv) {
  for (const char* variable : kCodeVariables) unsetenv(variable);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (IsCodeOption(argv[i])) {
      ++i;  // and its value
      continue;
    }
    argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  argc = kept;
  QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
}
