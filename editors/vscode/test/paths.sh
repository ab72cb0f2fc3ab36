# Where the VS Code UI test keeps code-server and its own packages (those of
# package.json here: the browser driver and vsce): a cache folder outside the
# checkout (M16_VSCODE_CACHE changes it), shared by every checkout on the
# machine. Sourced by scripts/install-deps and the test's runner.
M16_CODE_SERVER_VERSION=4.100.3
M16_VSCODE_CACHE="${M16_VSCODE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvak16-vscode}"
M16_CODE_SERVER_DIR="$M16_VSCODE_CACHE/code-server-$M16_CODE_SERVER_VERSION"
M16_VSCODE_DRIVER_DIR="$M16_VSCODE_CACHE/driver"
