# bash completion for tarvic-isp: the target first, then its options; values where they
# come from a short list, serial devices for --port and files for images and --read.
_tarvic_isp()
{
    local cur prev words cword
    _init_completion || return

    local target="" w
    for w in "${words[@]:1:cword-1}"; do
        case $w in
        stm32 | stc) target=$w; break ;;
        esac
    done

    case $prev in
    --port | -p)
        local ports=(/dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/serial/by-id/* /dev/pts/[0-9]*)
        COMPREPLY=($(compgen -W "${ports[*]}" -- "$cur"))
        return
        ;;
    --baud | -b)
        if [[ $target == stc ]]; then
            COMPREPLY=($(compgen -W "115200 230400 460800" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "9600 19200 38400 57600 115200 230400 460800 921600" -- "$cur"))
        fi
        return
        ;;
    --format)
        COMPREPLY=($(compgen -W "bin hex" -- "$cur"))
        return
        ;;
    --mode)
        COMPREPLY=($(compgen -W "8e1 8n1 8o1 8e2 8n2 8o2" -- "$cur"))
        return
        ;;
    --reset)
        COMPREPLY=($(compgen -W "rts=1,dtr=1,10,dtr=0,10:rts=0,dtr=0 rts=0,dtr=1,20,dtr=0,50:rts=1,dtr=1,20,dtr=0" -- "$cur"))
        return
        ;;
    --address | --go)
        COMPREPLY=($(compgen -W "0x08000000 0x20000000" -- "$cur"))
        [[ $prev == --go ]] && _filedir '@(hex|ihex|bin)'
        return
        ;;
    --length | --retries | --start-page | --frame-size)
        return
        ;;
    --read)
        _filedir
        return
        ;;
    esac

    local common="--port --baud --no-reset --no-low-latency --help --version"
    local stm32="--format --address --start-page --length --verify --mass-erase --no-erase --read --crc
        --info --erase-only --go --no-go --reset --mode --retries --frame-size --no-sync --unprotect --write-unprotect
        --read-protect --confirm"
    if [[ -z $target ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "stm32 stc" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        if [[ $target == stm32 ]]; then
            COMPREPLY=($(compgen -W "$common $stm32" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$common" -- "$cur"))
        fi
        return
    fi
    if [[ $target == stm32 ]]; then
        _filedir '@(hex|ihex|bin)'
    else
        _filedir '@(hex|ihex)'
    fi
} && complete -F _tarvic_isp tarvic-isp
