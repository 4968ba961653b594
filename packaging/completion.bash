# bash completion for the file arguments of the suite's programs. The same script is
# installed under each program's name, where bash-completion looks it up.

# The extension pattern EXT ("dwg", "dxf|dwg|wmf") matching any case, for _filedir.
_acad_emco_any_case()
{
    local ext=$1 pattern= c i
    for ((i = 0; i < ${#ext}; i++)); do
        c=${ext:i:1}
        if [[ $c == [a-zA-Z] ]]; then pattern+="[${c,}${c^}]"; else pattern+=$c; fi
    done
    printf '%s' "$pattern"
}

_acad_emco_files()
{
    _filedir "$(_acad_emco_any_case "$1")"
}

_acad_emco_complete()
{
    local cur prev words cword
    _init_completion || return

    local program=${1##*/} options=1 exporting=0 thumbnail=0 folders=0 listed=0 i
    local -i argument=0    # which argument (not an option) is being completed, from 0
    for ((i = 1; i < cword; i++)); do
        if ((options)) && [[ ${words[i]} == -- ]]; then
            options=0
        elif ((options)) && [[ ${words[i]} == --export ]]; then
            exporting=1
        elif ((options)) && [[ $program == drawpane && ${words[i]} == --thumbnail ]]; then
            thumbnail=1
            ((i++))
        elif ((options)) && [[ $program == revshift && ${words[i]} == -r ]]; then
            folders=1
        elif ((options)) && [[ $program == revshift && ${words[i]} == --files-from ]]; then
            listed=1
            ((i++))
        elif ((options)) && [[ ${words[i]} == --size || $program == revshift && ${words[i]} == -j ]]; then
            ((i++))
        elif ! ((options)) || [[ ${words[i]} != -* ]]; then
            argument+=1
        fi
    done

    if ((options)) && [[ $cur == -* ]]; then
        local list="--help --version"
        [[ $program == revshift ]] && list+=" -r -j -q --dxf --files-from -0"
        [[ $program == drawpane ]] && list+=" --export --size --whole --info --background --thumbnail"
        COMPREPLY=($(compgen -W "$list" -- "$cur"))
        return
    fi

    case $program in
        revshift)
            if ((options)) && [[ $prev == -j ]]; then
                return    # a number of workers
            elif ((options)) && [[ $prev == --files-from ]]; then
                _filedir    # the list of drawings, of any name
            elif ((listed)); then
                return    # the list names every drawing
            elif ((folders)); then
                _filedir -d
            else
                _acad_emco_files dwg
            fi
            ;;
        plotcut) ((argument == 0)) && _acad_emco_files plt ;;
        blockseq) ((argument == 0)) && _acad_emco_files cnc ;;
        menupatch) ((argument == 0)) && _acad_emco_files mnu ;;   # then a SYMDEPOT (DOS) path
        bittrace)
            if ((argument == 0)); then
                _acad_emco_files pcx
            elif ((argument == 1)); then
                COMPREPLY=($(compgen -W L -- "$cur"))
            fi
            ;;
        drawpane)
            if [[ $prev == @(--size|--thumbnail) ]]; then
                return
            elif ((thumbnail)); then
                # the drawing, then the picture
                ((argument == 0)) && _acad_emco_files 'dxf|dwg'
                ((argument == 1)) && _acad_emco_files png
            elif ((exporting && argument == 0)); then
                _acad_emco_files 'wmf|svg|png'
            elif ((argument == exporting)); then
                _acad_emco_files 'dxf|dwg|wmf'
            fi
            ;;
    esac
} &&
    complete -F _acad_emco_complete revshift plotcut blockseq menupatch bittrace drawpane

# ex: filetype=sh
