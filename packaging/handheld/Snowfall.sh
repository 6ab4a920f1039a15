#!/bin/bash
# Snowfall: starts the snow intro from a handheld console's Ports menu. The port manager's
# control.txt says where the card is and supplies the key helper; the port brings its own
# SDL 1.2 (over the console's SDL 2) and SDL_mixer in libs.<arch>/.

XDG_DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
if [ -d "/opt/system/Tools/PortMaster/" ]; then
  controlfolder="/opt/system/Tools/PortMaster"
elif [ -d "/opt/tools/PortMaster/" ]; then
  controlfolder="/opt/tools/PortMaster"
elif [ -d "$XDG_DATA_HOME/PortMaster/" ]; then
  controlfolder="$XDG_DATA_HOME/PortMaster"
else
  controlfolder="/roms/ports/PortMaster"
fi

source "$controlfolder/control.txt"
[ -f "$controlfolder/mod_$CFW_NAME.txt" ] && source "$controlfolder/mod_$CFW_NAME.txt"
get_controls

# The intro opens its assets by relative name, so it runs in its folder; what it and the
# loader say goes to log.txt there, to be read after a failure.
GAMEDIR="/$directory/ports/snowintro"
cd "$GAMEDIR" || exit 1
> "$GAMEDIR/log.txt" && exec > >(tee "$GAMEDIR/log.txt") 2>&1

export LD_LIBRARY_PATH="$GAMEDIR/libs.$DEVICE_ARCH${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# Whole screen pixels for each of the intro's, so snow and letters stay sharp when scaled.
export SDL12COMPAT_SCALE_METHOD=nearest
# Unzipping can drop the run bit.
$ESUDO chmod +x "$GAMEDIR/snowintro"

# Every button becomes a key press, and any key ends the intro.
$GPTOKEYB "snowintro" -c "$GAMEDIR/snowintro.gptk" &
if declare -F pm_platform_helper >/dev/null; then pm_platform_helper "$GAMEDIR/snowintro"; fi
./snowintro
status=$?
pm_finish
exit $status
