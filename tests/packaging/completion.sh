# bash-completion loads each installed program's completion by the program's name and offers
# the files that program takes (any case), folders, and nothing where no file fits. A program
# not built yet is completed by the script its installation would bring.
source "$(dirname "$0")/kit.sh"
cd "$scratch"
mkdir folder folder/inner
touch plan.dwg OLD.DWG Mixed.Dwg notes.txt part.plt PART2.PLT part.cnc acad.mnu \
      logo.pcx LOGO2.PCX view.dxf pic.wmf out.svg out.png

# offered LINE: the completions (in C order) bash offers at the end of the command line LINE.
offered() {
    local script=
    has_program "${1%% *}" || script=$SOURCE_DIR/packaging/completion.bash
    XDG_DATA_DIRS="$root/share" BASH_COMPLETION_USER_DIR="$scratch/none" bash --norc -c '
        source /usr/share/bash-completion/bash_completion || exit 1
        [ -z "$2" ] || source "$2"
        read -ra COMP_WORDS <<< "$1"
        [[ $1 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$1 COMP_POINT=${#1}
        command=${COMP_WORDS[0]}
        [ -n "$2" ] || __load_completion "$command" || { echo "no completion for $command"; exit 1; }
        function=$(complete -p "$command" | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
        "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "' _ "$1" "$script"
}

# Command line, then what it offers.
cases=(
    "revshift |Mixed.Dwg OLD.DWG folder plan.dwg"
    "revshift plan.dwg O|OLD.DWG"
    "revshift -- |Mixed.Dwg OLD.DWG folder plan.dwg"
    "revshift --v|--version"
    "revshift -|--dxf --files-from --help --version -0 -j -q -r"
    "revshift --files-from |LOGO2.PCX Mixed.Dwg OLD.DWG PART2.PLT acad.mnu folder logo.pcx notes.txt out.png out.svg part.cnc part.plt pic.wmf plan.dwg view.dxf"
    "revshift --files-from list -0 |"
    "revshift -r |folder"
    "revshift -r -j 4 |folder"
    "revshift -r -- |folder"
    "revshift -j |"
    "revshift -r folder -|--dxf --files-from --help --version -0 -j -q -r"
    "revshift -- -r |Mixed.Dwg OLD.DWG folder plan.dwg"
    "plotcut |PART2.PLT folder part.plt"
    "plotcut part.plt |"
    "blockseq |folder part.cnc"
    "menupatch |acad.mnu folder"
    "menupatch acad.mnu |"
    "bittrace |LOGO2.PCX folder logo.pcx"
    "bittrace logo.pcx |L"
    "bittrace logo.pcx L |"
    "drawpane |Mixed.Dwg OLD.DWG folder pic.wmf plan.dwg view.dxf"
    "drawpane --export |folder out.png out.svg pic.wmf"
    "drawpane --export out.png |Mixed.Dwg OLD.DWG folder pic.wmf plan.dwg view.dxf"
    "drawpane --export out.png view.dxf --size |"
    "drawpane --e|--export"
    "drawpane --i|--info"
    "drawpane --w|--whole"
    "drawpane --info |Mixed.Dwg OLD.DWG folder pic.wmf plan.dwg view.dxf"
    "drawpane --t|--thumbnail"
    "drawpane --thumbnail |"
    "drawpane --thumbnail 256 |Mixed.Dwg OLD.DWG folder plan.dwg view.dxf"
    "drawpane --thumbnail 256 view.dxf |folder out.png"
    "drawpane --thumbnail 256 view.dxf out.png |"
)
for row in "${cases[@]}"; do
    line=${row%%|*} want=${row#*|}
    expect_same "completion of '$line'" "$(offered "$line")" "$want"
done
finish
