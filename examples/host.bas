' Shows two pictures in turn, each drawn by a SUB that muralix wrote:
'   muralix --sub TITLE examples/example.ans TITLE.BAS
'   muralix --sub MENU examples/menu.ans MENU.BAS
' QB64 takes both in with the two lines at the end. QBasic and QuickBASIC
' take no SUB in an included file: paste the two files there instead.
DECLARE SUB TITLE ()
DECLARE SUB MENU ()
CALL TITLE
SLEEP
CALL MENU
SLEEP
END
'$INCLUDE: 'TITLE.BAS'
'$INCLUDE: 'MENU.BAS'
