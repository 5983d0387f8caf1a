line one
%!wh_A!%
%!wh_B!%
x
%!hw_A!%
%!hw_B!%
